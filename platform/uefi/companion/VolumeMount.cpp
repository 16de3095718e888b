/*
 * Turns a volume image in memory into an installed firmware volume protocol. MountFirmwareVolume
 * copies the image, builds the volume over the copy and returns the new handle, so the caller may
 * free its own buffer afterwards.
 */
#include "platform/uefi/companion/VolumeMount.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/framework/FirmwareVolume.h"

namespace {

// Pool memory is 8-byte aligned, as the volume reader needs; the copy lives as long as the
// volume, which is for the rest of the boot.
EFI_STATUS CreateVolumeCopy(const VOID* image, UINTN imageSize, FirmwareVolume** volume) {
    VOID* copy = AllocateBuffer(imageSize);
    if (copy == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    CopyBytes(copy, image, imageSize);
    EFI_STATUS status = CreateFirmwareVolume(copy, imageSize, volume);
    // The caller gets no volume through which to reach the copy, so it is freed here.
    if (EFI_ERROR(status)) {
        FreeAndClear(&copy);
    }
    return status;
}

EFI_STATUS EFIAPI MountFirmwareVolume(COMPANION_PROTOCOL* This, const VOID* Image, UINTN ImageSize,
                                      EFI_HANDLE* VolumeHandle) {
    if (Image == nullptr || ImageSize == 0 || VolumeHandle == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    FirmwareVolume* volume = nullptr;
    EFI_STATUS status = CreateVolumeCopy(Image, ImageSize, &volume);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_HANDLE handle = nullptr;
    status = BootServices->InstallProtocolInterface(&handle, &EFI_FIRMWARE_VOLUME_PROTOCOL_GUID,
                                                    EFI_NATIVE_INTERFACE, &volume->Protocol);
    if (EFI_ERROR(status)) {
        // The copy's address is taken before the volume that records it is destroyed, and the copy
        // is freed last because the volume was built over it.
        VOID* copy = const_cast<UINT8*>(volume->image.base);
        DestroyFirmwareVolume(&volume);
        FreeAndClear(&copy);
        return status;
    }
    // Filled in only now because the handle does not exist until the install has succeeded.
    volume->Protocol.ParentHandle = handle;
    *VolumeHandle = handle;
    return EFI_SUCCESS;
}

constinit COMPANION_PROTOCOL CompanionProtocol = {MountFirmwareVolume};

} // namespace

// There is no presence check here: a second call would add another handle with the same interface.
EFI_STATUS InstallCompanionProtocol() {
    EFI_HANDLE handle = nullptr;
    return BootServices->InstallProtocolInterface(&handle, &COMPANION_PROTOCOL_GUID,
                                                  EFI_NATIVE_INTERFACE, &CompanionProtocol);
}
