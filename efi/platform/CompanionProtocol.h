// The companion driver's own protocol, through which the launcher hands it the board's firmware
// volume image. The companion installs the Framework and board protocols that real UEFI firmware
// lacks; the firmware volume is the one it cannot make by itself, because the image comes from
// the launcher's disk.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID COMPANION_PROTOCOL_GUID = {
    0x6F0A43B2, 0x9C61, 0x4E1D, {0x8B, 0x7A, 0x3D, 0x52, 0xC1, 0xE0, 0xF8, 0x94}};

struct COMPANION_PROTOCOL;

// Copies a PI firmware-volume image into the companion's memory and installs the Framework
// firmware-volume protocol over the copy on a new handle, returned in *VolumeHandle; the caller
// may free its image afterwards. EFI_VOLUME_CORRUPTED when the image is refused.
typedef EFI_STATUS(EFIAPI* COMPANION_MOUNT_FIRMWARE_VOLUME)(COMPANION_PROTOCOL* This,
                                                            const VOID* Image, UINTN ImageSize,
                                                            EFI_HANDLE* VolumeHandle);

struct COMPANION_PROTOCOL {
    COMPANION_MOUNT_FIRMWARE_VOLUME MountFirmwareVolume;
};
static_assert(sizeof(COMPANION_PROTOCOL) == 8);
