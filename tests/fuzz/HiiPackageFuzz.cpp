// Feeds fuzz input to the HII database's NewPack as one package, then reads back whatever it
// took. The first byte picks how: the input itself as the package, or one of three well-formed
// packages (a two-language string run, a form set, a font) with the rest of the input written
// over it as (offset, value) edits, which reaches deep into the layouts sooner.
#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/host/Firmware.h"
#include "tests/support/HiiPackageBuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t HEADER = sizeof(EFI_HII_PACK_HEADER);

Bytes Template(uint8_t kind) {
    switch (kind) {
    case 1:
        return StringRun({{u"eng", u"English", {u"eng", u"English", u"Boot", std::nullopt}},
                          {u"frabre", u"Fran\u00E7ais", {u"fra", u"x", u"\uFFF1\u4E00", u"y"}}});
    case 2:
        return IfrPackage({0x0E, 4,    0, 0,    0x01, 6, 1, 0, 2, 0,    0x02, 4,    3,
                           0,    0x0D, 2, 0x01, 6,    2, 0, 4, 0, 0x0D, 2,    0x10, 2});
    default:
        return FontPackage({EFI_NARROW_GLYPH{u'A', 0, {0x18}}},
                           {EFI_WIDE_GLYPH{u'\uE000', EFI_GLYPH_WIDE, {0xFF}, {0x0F}, {}}});
    }
}

Bytes Package(const uint8_t* data, size_t size) {
    uint8_t kind = data[0] % 4;
    if (kind == 0) {
        return Bytes(data + 1, data + size);
    }
    Bytes package = Template(kind);
    for (size_t at = 1; at + 3 <= size; at += 3) {
        package[(data[at] | data[at + 1] << 8) % package.size()] = data[at + 2];
    }
    return package;
}

// Every caller of NewPack hands over packages as long as their headers say, which is what makes a
// bare pointer readable at all. The harness keeps that contract for the input: it shortens any
// length that runs past the data, ends a string run whose tail is too short for a header, and
// puts a zero header after the data.
void KeepLengthsInside(Bytes& package) {
    size_t dataSize = package.size();
    package.resize(dataSize + HEADER, 0);
    bool run = dataSize >= HEADER && (package[4] | package[5] << 8) == EFI_HII_STRING;
    for (size_t at = 0; at < dataSize;) {
        if (dataSize - at < HEADER) {
            std::fill(package.begin() + at, package.begin() + dataSize, 0);
            return;
        }
        uint32_t length = GetUint32(package, at);
        if (length > dataSize - at) {
            length = static_cast<uint32_t>(dataSize - at);
            PutUint32(package, at, length);
        }
        if (!run || length < HEADER) {
            return;
        }
        at += length;
    }
}

void ReadBack(EFI_HII_PROTOCOL* hii, EFI_HII_HANDLE handle) {
    for (STRING_REF token = 0; token < 8; token++) {
        for (BOOLEAN raw : {TRUE, FALSE}) {
            UINTN length = 0;
            if (hii->GetString(hii, handle, token, raw, nullptr, &length, nullptr) !=
                EFI_BUFFER_TOO_SMALL) {
                continue;
            }
            Bytes text(length);
            CHAR16* buffer = reinterpret_cast<CHAR16*>(text.data());
            if (hii->GetString(hii, handle, token, raw, nullptr, &length, buffer) == EFI_SUCCESS) {
                UINT32 first = 0;
                UINT32 glyphBytes = 0;
                hii->TestString(hii, buffer, &first, &glyphBytes);
            }
        }
    }
    for (EFI_FORM_ID form = 0; form < 4; form++) {
        UINTN length = 0;
        if (hii->GetForms(hii, handle, form, &length, nullptr) == EFI_BUFFER_TOO_SMALL) {
            Bytes forms(length);
            hii->GetForms(hii, handle, form, &length, forms.data());
        }
    }
}

void Rewrite(EFI_HII_PROTOCOL* hii, EFI_HII_HANDLE handle) {
    CHAR16 text[] = u"\uFFF0new";
    CHAR16 every[] = u"   ";
    STRING_REF token = 0;
    hii->NewString(hii, every, handle, &token, text);
    token = 2;
    hii->NewString(hii, nullptr, handle, &token, text);
    EFI_STRING codes = nullptr;
    if (hii->GetPrimaryLanguages(hii, handle, &codes) == EFI_SUCCESS) {
        EFI_STRING secondary = nullptr;
        if (hii->GetSecondaryLanguages(hii, handle, codes, &secondary) == EFI_SUCCESS) {
            FreeAndClear(&secondary);
        }
        FreeAndClear(&codes);
    }
    ReadBack(hii, handle);
    hii->ResetStrings(hii, handle);
}

host::Firmware& Machine() {
    static host::Firmware* firmware = [] {
        host::Firmware* created = new host::Firmware();
        SetServiceGlobals(created->driverImageHandle(), created->systemTable());
        return created;
    }();
    return *firmware;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    host::PoolStats before = Machine().poolStats();
    HiiDatabase* database = nullptr;
    if (CreateHiiDatabase(BuiltInFont(), &database) != EFI_SUCCESS) {
        abort();
    }
    EFI_HII_PROTOCOL* hii = &database->Protocol;
    Bytes package = Package(data, size);
    KeepLengthsInside(package);
    std::vector<uint64_t> record(HiiPackagesSize(1) / sizeof(uint64_t), 0);
    EFI_HII_PACKAGES* packages = reinterpret_cast<EFI_HII_PACKAGES*>(record.data());
    packages->NumberOfPackages = 1;
    HiiPackageList(packages)[0] = reinterpret_cast<EFI_HII_PACK_HEADER*>(package.data());
    EFI_HII_HANDLE handle = 0;
    EFI_STATUS status = hii->NewPack(hii, packages, &handle);
    if (status == EFI_SUCCESS) {
        ReadBack(hii, handle);
        Rewrite(hii, handle);
        hii->RemovePack(hii, handle);
    } else if (status != EFI_INVALID_PARAMETER) {
        abort();
    }
    DestroyHiiDatabase(&database);
    if (Machine().poolStats().liveAllocations != before.liveAllocations) {
        abort();
    }
    return 0;
}
