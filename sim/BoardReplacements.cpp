#include "sim/BoardReplacements.h"

#include "efi/framework/Hii.h"

#include <fstream>
#include <iterator>

namespace sim {

namespace {

constexpr size_t PACKAGE_TYPE_OFFSET = 4;

std::optional<std::vector<uint8_t>> ReadBytes(const std::string& path, std::string* message) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *message = "cannot read " + path + "\n";
        return std::nullopt;
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

bool IsIfrPackage(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= PACKAGE_TYPE_OFFSET + 2 &&
           (bytes[PACKAGE_TYPE_OFFSET] | bytes[PACKAGE_TYPE_OFFSET + 1] << 8) == EFI_HII_IFR;
}

} // namespace

bool AddFormPackageFile(BoardReplacements* replacements, const std::string& value) {
    size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
        return false;
    }
    replacements->formPackageFiles.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    return true;
}

bool ReadBoardOverrides(const BoardReplacements& replacements, boardc::BoardOverrides* overrides,
                        std::string* message) {
    if (replacements.setupDataFile.empty()) {
        return true;
    }
    overrides->setupData = ReadBytes(replacements.setupDataFile, message);
    return overrides->setupData.has_value();
}

bool ReplaceFormPackages(const BoardReplacements& replacements, boardc::Manifest* manifest,
                         std::map<std::string, std::vector<uint8_t>>* outputs,
                         std::string* message) {
    for (const auto& [name, path] : replacements.formPackageFiles) {
        boardc::ManifestFormSet* formSet = nullptr;
        for (boardc::ManifestFormSet& candidate : manifest->formSets) {
            formSet = candidate.name == name ? &candidate : formSet;
        }
        if (formSet == nullptr) {
            *message = "the board has no form set " + name + "\n";
            return false;
        }
        std::optional<std::vector<uint8_t>> bytes = ReadBytes(path, message);
        if (!bytes) {
            return false;
        }
        formSet->install = true;
        (*outputs)[name + (IsIfrPackage(*bytes) ? ".ifr" : ".strings")] = std::move(*bytes);
    }
    return true;
}

} // namespace sim
