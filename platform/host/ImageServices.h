// Image services of the host firmware. Images are not loaded on this machine yet: LoadImage,
// StartImage, Exit, UnloadImage and ExitBootServices answer EFI_UNSUPPORTED, and GetMemoryMap
// too, since the pool keeps no physical map.
#pragma once

#include "efi/BootServices.h"

namespace host {

void InstallImageServices(EFI_BOOT_SERVICES* services);

} // namespace host
