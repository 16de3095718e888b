/*
 * Finds a section of the driver's own file by the GUID at the start of its data. The loaded image
 * leads to both the firmware volume, through its device handle, and the file name, through its
 * file path. ReadOwnFreeformSection then walks the freeform sections in order until one matches or
 * a read fails.
 */
#include "core/FreeformSection.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/LoadedImage.h"
#include "efi/PiFirmwareVolume.h"
#include "efi/framework/FirmwareVolume.h"

namespace {

bool StartsWithGuid(const VOID* buffer, UINTN size, const EFI_GUID* guid) {
    // The size is tested first, so a section shorter than a GUID is never compared.
    return size >= sizeof(EFI_GUID) && CompareBytes(buffer, guid, sizeof(EFI_GUID)) == 0;
}

} // namespace

const EFI_GUID* OwnFileGuid(const EFI_LOADED_IMAGE_PROTOCOL* loadedImage) {
    const EFI_DEVICE_PATH_PROTOCOL* node = loadedImage->FilePath;
    if (node == nullptr || DevicePathNodeLength(node) < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
        return nullptr;
    }
    // The result points into the loaded image's device path, so the caller must not free it.
    return &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH*>(node)->FvFileName;
}

EFI_STATUS ReadOwnFreeformSection(EFI_HANDLE imageHandle, const EFI_GUID* subtypeGuid,
                                  VOID** buffer, UINTN* size) {
    EFI_LOADED_IMAGE_PROTOCOL* loadedImage = nullptr;
    EFI_STATUS status = BootServices->HandleProtocol(imageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                     reinterpret_cast<VOID**>(&loadedImage));
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_FIRMWARE_VOLUME_PROTOCOL* volume = nullptr;
    status =
        BootServices->HandleProtocol(loadedImage->DeviceHandle, &EFI_FIRMWARE_VOLUME_PROTOCOL_GUID,
                                     reinterpret_cast<VOID**>(&volume));
    if (EFI_ERROR(status)) {
        return status;
    }
    const EFI_GUID* fileGuid = OwnFileGuid(loadedImage);
    if (fileGuid == nullptr) {
        return EFI_NOT_FOUND;
    }
    // The loop has no bound of its own: a failing ReadSection ends it. If the third section
    // matches, instances 0 and 1 are read and freed, and instance 2 is returned.
    for (UINTN instance = 0;; instance++) {
        // A null buffer pointer asks ReadSection to allocate the buffer, so it must start as null
        // again on each pass.
        VOID* section = nullptr;
        UINTN sectionSize = 0;
        UINT32 authentication = 0;
        status = volume->ReadSection(volume, fileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance,
                                     &section, &sectionSize, &authentication);
        if (!EFI_ERROR(status) && StartsWithGuid(section, sectionSize, subtypeGuid)) {
            *buffer = section;
            if (size != nullptr) {
                *size = sectionSize;
            }
            return EFI_SUCCESS;
        }
        // The buffer is released before the status is examined, so neither a mismatch nor an error
        // keeps it; *buffer and *size are left untouched on failure.
        FreeAndClear(&section);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
}
