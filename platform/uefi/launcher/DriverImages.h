// Loading the companion and the boot manager from buffers read off the disk, and making the boot
// manager look as if the firmware had loaded it from the board's firmware volume.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

// LoadImage from the buffer with the launcher as parent, then StartImage; the entry's status.
[[nodiscard]] EFI_STATUS LoadAndStart(EFI_HANDLE parent, const UINT8* image, UINTN size);

// As LoadAndStart, but before the start the loaded image's DeviceHandle becomes the volume and
// its FilePath a firmware-file node naming driverFile, which is where the boot manager looks for
// its own sections.
[[nodiscard]] EFI_STATUS LoadAndStartFromVolume(EFI_HANDLE parent, const UINT8* image, UINTN size,
                                                EFI_HANDLE volume, const EFI_GUID* driverFile);
