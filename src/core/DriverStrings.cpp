#include "core/DriverStrings.h"

#include "core/FreeformSection.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/LoadedImage.h"
#include "efi/framework/Hii.h"
#include "forms/FormStrings.h"

namespace {

// The pack header at `at`, if the section holds it.
bool PackHeaderAt(const UINT8* section, UINTN sectionSize, UINTN at, EFI_HII_PACK_HEADER* header) {
    if (!RangeFits(at, sizeof(*header), sectionSize)) {
        return false;
    }
    CopyBytes(header, section + at, sizeof(*header));
    return true;
}

// The package starts at offset 20 of the section: a run of string packs, one per language, ended
// by a header of length 0. The HII database walks the run by the packs' lengths alone, so every
// pack and the end header must lie inside the section before the run is handed over.
EFI_HII_PACK_HEADER* StringPackageIn(UINT8* section, UINTN sectionSize) {
    UINTN at = DRIVER_STRINGS_PACKAGE_OFFSET;
    EFI_HII_PACK_HEADER header;
    if (!PackHeaderAt(section, sectionSize, at, &header) || header.Type != EFI_HII_STRING) {
        return nullptr;
    }
    while (header.Length != 0) {
        if (header.Type != EFI_HII_STRING || header.Length < sizeof(header) ||
            !RangeFits(at, header.Length, sectionSize)) {
            return nullptr;
        }
        at += header.Length;
        if (!PackHeaderAt(section, sectionSize, at, &header)) {
            return nullptr;
        }
    }
    return reinterpret_cast<EFI_HII_PACK_HEADER*>(section + DRIVER_STRINGS_PACKAGE_OFFSET);
}

EFI_STATUS AddPackage(EFI_HII_PACK_HEADER* package, EFI_GUID* fileGuid, UINT16* stringsHandle) {
    EFI_HII_PACKAGES* packages =
        static_cast<EFI_HII_PACKAGES*>(AllocateZeroedBuffer(HiiPackagesSize(1)));
    if (packages == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    packages->NumberOfPackages = 1;
    packages->GuidId = fileGuid;
    // The list only points into the section buffer, so that buffer must stay allocated until
    // NewPack returns.
    HiiPackageList(packages)[0] = package;
    EFI_STATUS status = HiiProtocol->NewPack(HiiProtocol, packages, stringsHandle);
    FreeAndClear(&packages);
    return status;
}

} // namespace

EFI_STATUS RegisterDriverStrings(EFI_HANDLE imageHandle, UINT16* stringsHandle) {
    // AddPackage calls through HiiProtocol, so the protocol has to be bound first.
    EFI_STATUS status = BindHii();
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_LOADED_IMAGE_PROTOCOL* loadedImage = nullptr;
    status = BootServices->HandleProtocol(imageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                          reinterpret_cast<VOID**>(&loadedImage));
    if (EFI_ERROR(status)) {
        return status;
    }
    UINT8* section = nullptr;
    UINTN sectionSize = 0;
    status = ReadOwnFreeformSection(imageHandle, &DRIVER_STRINGS_SECTION_GUID,
                                    reinterpret_cast<VOID**>(&section), &sectionSize);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_HII_PACK_HEADER* package = StringPackageIn(section, sectionSize);
    // This stands when the section holds no usable string package; otherwise the result of
    // AddPackage replaces it.
    status = EFI_INVALID_PARAMETER;
    if (package != nullptr) {
        // The HII database keeps its own copy of the package.
        status =
            AddPackage(package, const_cast<EFI_GUID*>(OwnFileGuid(loadedImage)), stringsHandle);
    }
    FreeAndClear(&section);
    return status;
}
