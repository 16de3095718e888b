// The driver's own string package, a section of its firmware-volume file, registered with the
// Framework HII database at load time.
#pragma once

#include "efi/Status.h"

[[nodiscard]] EFI_STATUS RegisterDriverStrings(EFI_HANDLE imageHandle, UINT16* stringsHandle);
