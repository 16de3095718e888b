// The demo board's main setup variable "Setup", as a platform's first boot leaves it: when the
// store has none yet, the board's defaults are written, with UEFI boot options tried first so
// that the boot manager boots them on a machine without legacy devices.
#pragma once

#include "efi/SimpleFileSystem.h"

// Writes the default "Setup" when the store lacks it. When the volume holds the time-out file
// (LauncherFiles.h), its value replaces the time-out of the variable, new or not.
[[nodiscard]] EFI_STATUS PrepareSetupVariable(EFI_FILE_PROTOCOL* root);
