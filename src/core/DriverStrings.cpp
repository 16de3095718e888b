/*
 * Finds the string package in the driver's own file and registers it with the HII database.
 * RegisterDriverStrings reads the section, StringPackageIn checks the package inside it, and
 * AddPackage passes it on under the file's GUID. The section buffer lives only as long as that
 * takes.
 */
#include "core/DriverStrings.h"

#include "core/FreeformSection.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/LoadedImage.h"
#include "efi/framework/Hii.h"
#include "forms/FormStrings.h"

namespace {

// The package starts at offset 20 of the section; it must be a string package that fits.
EFI_HII_PACK_HEADER* StringPackageIn(UINT8* section, UINTN sectionSize) {
    // The header itself must fit before its Length can be read; the second check then covers the
    // whole package. In a 100-byte section, Length may be at most 80.
    if (!RangeFits(DRIVER_STRINGS_PACKAGE_OFFSET, sizeof(EFI_HII_PACK_HEADER), sectionSize)) {
        return nullptr;
    }
    EFI_HII_PACK_HEADER header;
    // Working on a local copy means the fields can be read whatever the alignment of the package
    // within the section.
    CopyBytes(&header, section + DRIVER_STRINGS_PACKAGE_OFFSET, sizeof(header));
    if (header.Type != EFI_HII_STRING ||
        !RangeFits(DRIVER_STRINGS_PACKAGE_OFFSET, header.Length, sectionSize)) {
        return nullptr;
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
