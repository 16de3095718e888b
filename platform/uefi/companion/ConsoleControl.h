// Console control for firmware without it: the firmware's consoles show text over whatever graphics
// output there is, so switching only remembers the mode that was asked for.
#pragma once

#include "efi/framework/ConsoleControl.h"

// Installs the protocol on a new handle unless the firmware has one.
[[nodiscard]] EFI_STATUS InstallConsoleControl();
