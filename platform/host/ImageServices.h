// Image services of the host firmware: LoadImage of real PE32+ files from a caller's buffer or
// from a device path through the simple file system that serves it, StartImage calling the
// image's entry in the Microsoft x64 convention, Exit from inside a started image, and
// UnloadImage. Images are mapped into executable memory of this process and relocated there.
// ExitBootServices and GetMemoryMap answer EFI_UNSUPPORTED: the pool keeps no physical map.
#pragma once

#include "efi/BootServices.h"

namespace host {

// The loaded-image device-path protocol (UEFI 2.x, section 9.2): the whole device path the image
// was loaded from, installed beside the loaded-image protocol on every image handle.
inline constexpr EFI_GUID LOADED_IMAGE_DEVICE_PATH_GUID = {
    0xBC62157E, 0x3E33, 0x4FEC, {0x99, 0x20, 0x2D, 0x3B, 0x36, 0xD7, 0x50, 0xDF}};

void InstallImageServices(EFI_BOOT_SERVICES* services);

} // namespace host
