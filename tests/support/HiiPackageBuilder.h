// Builds Framework HII packages for tests: string packs laid out as a string compiler lays them
// out (header, offset table, language codes, printable name, then the strings), IFR packages
// from raw ops, font packages from glyphs, and the EFI_HII_PACKAGES record that NewPack takes.
#pragma once

#include "efi/framework/Hii.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void PutUint16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutUint32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint32_t GetUint32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) {
        value = value << 8 | bytes[at + i];
    }
    return value;
}

inline void AppendString(Bytes& bytes, const std::u16string& text) {
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

struct LanguageStrings {
    std::u16string codes = u"eng";
    std::u16string printableName = u"English";
    // Token i's text; nullopt leaves its offset 0 (no text in this language).
    std::vector<std::optional<std::u16string>> strings;
};

constexpr size_t STRING_PACK_HEADER = sizeof(EFI_HII_STRING_PACK);

inline Bytes StringPack(const LanguageStrings& language) {
    Bytes pack(STRING_PACK_HEADER + 4 * language.strings.size(), 0);
    PutUint16(pack, 4, EFI_HII_STRING);
    PutUint32(pack, 6, static_cast<uint32_t>(pack.size()));
    AppendString(pack, language.codes);
    PutUint32(pack, 10, static_cast<uint32_t>(pack.size()));
    AppendString(pack, language.printableName);
    PutUint32(pack, 14, static_cast<uint32_t>(language.strings.size()));
    for (size_t token = 0; token < language.strings.size(); token++) {
        if (language.strings[token].has_value()) {
            PutUint32(pack, STRING_PACK_HEADER + 4 * token, static_cast<uint32_t>(pack.size()));
            AppendString(pack, *language.strings[token]);
        }
    }
    PutUint32(pack, 0, static_cast<uint32_t>(pack.size()));
    return pack;
}

// The packs back to back, then the zero header that ends the run.
inline Bytes StringRun(const std::vector<LanguageStrings>& languages) {
    Bytes run;
    for (const LanguageStrings& language : languages) {
        Bytes pack = StringPack(language);
        run.insert(run.end(), pack.begin(), pack.end());
    }
    run.insert(run.end(), sizeof(EFI_HII_PACK_HEADER), 0);
    return run;
}

inline Bytes IfrPackage(const Bytes& ops) {
    Bytes package(sizeof(EFI_HII_IFR_PACK), 0);
    package.insert(package.end(), ops.begin(), ops.end());
    PutUint32(package, 0, static_cast<uint32_t>(package.size()));
    PutUint16(package, 4, EFI_HII_IFR);
    return package;
}

inline Bytes FontPackage(const std::vector<EFI_NARROW_GLYPH>& narrow,
                         const std::vector<EFI_WIDE_GLYPH>& wide) {
    Bytes package(sizeof(EFI_HII_FONT_PACK), 0);
    PutUint16(package, 4, EFI_HII_FONT);
    PutUint16(package, 6, static_cast<uint16_t>(narrow.size()));
    PutUint16(package, 8, static_cast<uint16_t>(wide.size()));
    const uint8_t* narrowBytes = reinterpret_cast<const uint8_t*>(narrow.data());
    package.insert(package.end(), narrowBytes, narrowBytes + narrow.size() * sizeof(narrow[0]));
    const uint8_t* wideBytes = reinterpret_cast<const uint8_t*>(wide.data());
    package.insert(package.end(), wideBytes, wideBytes + wide.size() * sizeof(wide[0]));
    PutUint32(package, 0, static_cast<uint32_t>(package.size()));
    return package;
}

// Owns the packages and the record of pointers to them, as a driver would hand them over.
class PackageList {
public:
    explicit PackageList(std::vector<Bytes> packages) : packages_(std::move(packages)) {
        record_.assign(HiiPackagesSize(packages_.size()) / sizeof(uint64_t), 0);
        Refresh();
    }

    std::vector<Bytes>& packages() { return packages_; }

    // Call after changing a package in place (its buffer may have moved).
    EFI_HII_PACKAGES* get() {
        Refresh();
        return reinterpret_cast<EFI_HII_PACKAGES*>(record_.data());
    }

private:
    void Refresh() {
        EFI_HII_PACKAGES* packages = reinterpret_cast<EFI_HII_PACKAGES*>(record_.data());
        packages->NumberOfPackages = packages_.size();
        packages->GuidId = &guid_;
        for (size_t i = 0; i < packages_.size(); i++) {
            HiiPackageList(packages)[i] =
                reinterpret_cast<EFI_HII_PACK_HEADER*>(packages_[i].data());
        }
    }

    std::vector<Bytes> packages_;
    // The record is pointer-sized slots, aligned as a driver's pool buffer would be.
    std::vector<uint64_t> record_;
    EFI_GUID guid_ = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
};
