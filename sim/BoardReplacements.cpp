#include "sim/BoardReplacements.h"

#include "efi/framework/Hii.h"
#include "platform/framework/HiiDatabase.h"
#include "tests/support/HiiPackageBuilder.h"

#include <cstring>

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

constexpr size_t PACKAGE_HEADER_SIZE = 6;
constexpr size_t LONGEST_OP = 0xFF;

// An IFR package of `size` bytes whose ops (opcode 0, which nothing acts on) tile it.
std::vector<uint8_t> PlaceholderIfr(size_t size) {
    std::vector<uint8_t> package(size, 0);
    for (size_t i = 0; i < 4; i++) {
        package[i] = static_cast<uint8_t>(size >> (8 * i));
    }
    package[PACKAGE_TYPE_OFFSET] = static_cast<uint8_t>(EFI_HII_IFR);
    for (size_t at = PACKAGE_HEADER_SIZE; at < size;) {
        size_t left = size - at;
        size_t length = left > LONGEST_OP ? LONGEST_OP : left;
        // No op may be left with a single byte.
        length = left - length == 1 ? length - 1 : length;
        package[at + 1] = static_cast<uint8_t>(length);
        at += length;
    }
    return package;
}


uint32_t LengthField(const std::vector<uint8_t>& package) {
    uint32_t length = 0;
    std::memcpy(&length, package.data(), sizeof(length));
    return length;
}

bool InstallAsGiven(EFI_HII_PROTOCOL* hii, const std::vector<uint8_t>& strings,
                    const std::vector<uint8_t>& forms) {
    if (forms.size() < PACKAGE_HEADER_SIZE + 2 || forms.size() > UINT32_MAX) {
        return false;
    }
    PackageList list({strings, PlaceholderIfr(forms.size())});
    EFI_HII_HANDLE handle = 0;
    if (EFI_ERROR(hii->NewPack(hii, list.get(), &handle))) {
        return false;
    }
    HiiDatabase* database = DatabaseOf(hii);
    for (UINTN i = 0; i < database->setCount; i++) {
        HiiPackageSet* set = database->sets[i];
        if (set->handle == handle && set->ifrPackageSize == forms.size()) {
            std::memcpy(set->ifrPackage, forms.data(), forms.size());
            return true;
        }
    }
    return false;
}

// A string-pack run whose every pack lies inside the bytes, up to its zero header: the
// database reads a run by its length fields alone.
bool StringRunInside(const std::vector<uint8_t>& run) {
    for (size_t at = 0; at + PACKAGE_HEADER_SIZE <= run.size();) {
        uint32_t length = 0;
        std::memcpy(&length, run.data() + at, sizeof(length));
        if (length == 0) {
            return true;
        }
        if (length < PACKAGE_HEADER_SIZE || length > run.size() - at) {
            return false;
        }
        at += length;
    }
    return false;
}

} // namespace

bool InstallFormPackages(EFI_HII_PROTOCOL* hii, const std::vector<uint8_t>& strings,
                         const std::vector<uint8_t>& forms) {
    bool sized = forms.size() >= PACKAGE_HEADER_SIZE && LengthField(forms) == forms.size();
    if (sized) {
        PackageList list({strings, forms});
        EFI_HII_HANDLE handle = 0;
        if (!EFI_ERROR(hii->NewPack(hii, list.get(), &handle))) {
            return true;
        }
    }
    return InstallAsGiven(hii, strings, forms);
}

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
        bool ifr = IsIfrPackage(*bytes);
        if (!ifr && !StringRunInside(*bytes)) {
            *message = path + " is neither an IFR package nor string packs ended by a zero header\n";
            return false;
        }
        formSet->install = true;
        (*outputs)[name + (ifr ? ".ifr" : ".strings")] = std::move(*bytes);
    }
    return true;
}

} // namespace sim
