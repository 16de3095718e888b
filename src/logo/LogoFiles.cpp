/*
 * Asks the boot services for the handles that carry the firmware volume protocol and tries them in
 * the order listed, stopping at the first volume whose raw section read succeeds. The caller's
 * buffer and size are written only on that success, and why a volume failed is not passed on.
 */
#include "logo/LogoFiles.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/framework/FirmwareVolume.h"

namespace {

EFI_STATUS ReadFromVolume(EFI_HANDLE handle, const EFI_GUID* fileName, UINT8** buffer,
                          UINTN* size) {
    EFI_FIRMWARE_VOLUME_PROTOCOL* volume = nullptr;
    EFI_STATUS status = BootServices->HandleProtocol(handle, &EFI_FIRMWARE_VOLUME_PROTOCOL_GUID,
                                                     reinterpret_cast<VOID**>(&volume));
    if (EFI_ERROR(status)) {
        return status;
    }
    VOID* section = nullptr;
    UINTN sectionSize = 0;
    UINT32 authentication = 0;
    status = volume->ReadSection(volume, fileName, EFI_SECTION_RAW, 0, &section, &sectionSize,
                                 &authentication);
    if (EFI_ERROR(status)) {
        // The caller's pointer is not yet written here, so a buffer left by the failed read has no
        // other owner.
        FreeAndClear(&section);
        return status;
    }
    *buffer = static_cast<UINT8*>(section);
    *size = sectionSize;
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS ReadRawSectionFile(const EFI_GUID* fileName, UINT8** buffer, UINTN* size) {
    UINTN handleCount = 0;
    EFI_HANDLE* handles = nullptr;
    EFI_STATUS status = BootServices->LocateHandleBuffer(
        ByProtocol, &EFI_FIRMWARE_VOLUME_PROTOCOL_GUID, nullptr, &handleCount, &handles);
    if (EFI_ERROR(status)) {
        return EFI_NOT_FOUND;
    }
    // Starting from an error lets the loop run.
    status = EFI_NOT_FOUND;
    for (UINTN i = 0; i < handleCount && EFI_ERROR(status); i++) {
        status = ReadFromVolume(handles[i], fileName, buffer, size);
    }
    FreeAndClear(&handles);
    return EFI_ERROR(status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}
