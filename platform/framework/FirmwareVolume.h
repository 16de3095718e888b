// A Framework firmware-volume protocol instance over a PI firmware-volume image in memory: the
// stand-in for the volume the driver's own file and the logo files live in. The image is checked
// once when the instance is made and is read in place afterwards; the volume is read-only.
#pragma once

#include "efi/framework/FirmwareVolume.h"
#include "platform/framework/FirmwareVolumeImage.h"

// The protocol comes first, so that every member finds its volume from This.
struct FirmwareVolume {
    EFI_FIRMWARE_VOLUME_PROTOCOL Protocol;
    FvImage image;
};
static_assert(offsetof(FirmwareVolume, Protocol) == 0);

// Checks the image (CheckFirmwareVolume) and makes an instance that keeps a pointer to it, so the
// image must outlive the instance. A bad image gives EFI_VOLUME_CORRUPTED and no instance.
// Protocol.ParentHandle is null; whoever installs the instance sets it.
[[nodiscard]] EFI_STATUS CreateFirmwareVolume(const VOID* image, UINTN imageSize,
                                              FirmwareVolume** volume);

// Frees the instance (not the image) and clears the pointer.
void DestroyFirmwareVolume(FirmwareVolume** volume);

inline FirmwareVolume* VolumeOf(EFI_FIRMWARE_VOLUME_PROTOCOL* protocol) {
    return reinterpret_cast<FirmwareVolume*>(protocol);
}
