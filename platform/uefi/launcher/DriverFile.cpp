/*
 * Finds the first file in a firmware volume that has a freeform section tagged with
 * SETUP_DATA_SECTION_GUID. The outer walk goes through the files and the inner one through each
 * file's sections. The caller's name is overwritten at each step, so it means a match only on
 * success.
 */
#include "platform/uefi/launcher/DriverFile.h"

#include "core/FreeformSection.h"
#include "core/Memory.h"

namespace {

bool HoldsSetupData(EFI_FIRMWARE_VOLUME_PROTOCOL* volume, const EFI_GUID* name) {
    for (UINTN instance = 0;; instance++) {
        // Null asks ReadSection to allocate the buffer, which is why each section is freed before
        // the next instance.
        VOID* section = nullptr;
        UINTN size = 0;
        UINT32 authentication = 0;
        EFI_STATUS status = volume->ReadSection(volume, name, EFI_SECTION_FREEFORM_SUBTYPE_GUID,
                                                instance, &section, &size, &authentication);
        if (EFI_ERROR(status)) {
            return false;
        }
        // The size is tested first, so a section too short for a GUID is not compared.
        bool match = size >= SECTION_SUBTYPE_GUID_SIZE &&
                     CompareBytes(section, &SETUP_DATA_SECTION_GUID, sizeof(EFI_GUID)) == 0;
        FreeAndClear(&section);
        if (match) {
            return true;
        }
    }
}

} // namespace

EFI_STATUS FindDriverFile(EFI_FIRMWARE_VOLUME_PROTOCOL* volume, EFI_GUID* name) {
    // The walk's key is the volume's own, zero to start.
    VOID* key = AllocateZeroedBuffer(volume->KeySize == 0 ? 1 : volume->KeySize);
    if (key == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = EFI_NOT_FOUND;
    for (;;) {
        // Reset on each pass because GetNextFile overwrites it with the type found, which would
        // narrow the next search.
        EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
        EFI_FV_FILE_ATTRIBUTES attributes = 0;
        UINTN size = 0;
        if (EFI_ERROR(volume->GetNextFile(volume, key, &type, name, &attributes, &size))) {
            break;
        }
        if (HoldsSetupData(volume, name)) {
            status = EFI_SUCCESS;
            break;
        }
    }
    FreeAndClear(&key);
    return status;
}
