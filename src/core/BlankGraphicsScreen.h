// Clears what the boot-time screens left in graphics before a UEFI image takes the screen over.
#pragma once

#include "efi/Status.h"

// The default of BeforeImageStartHook: fills the whole screen of the graphics output the console
// arrival kept with black, then switches the text cursor on. Without a graphics output only the
// cursor is switched on. Returns the first failure of the graphics output, else EFI_SUCCESS.
EFI_STATUS BlankGraphicsScreen();
