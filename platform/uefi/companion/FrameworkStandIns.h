// The Framework and board protocols of platform/framework that this firmware lacks, each on a
// new handle and only where the firmware has none of its own. The machine has no producers for
// some of them: its warning log has nothing logged at boot, while the status code and the data
// hub carry the progress codes that other drivers report. It has no badging pictures either, and
// so no badging protocol: the boot manager then shows the default logo of the board's volume.
#pragma once

#include "efi/Status.h"

// Console control; the firmware's consoles show text over whatever graphics output there is.
[[nodiscard]] EFI_STATUS InstallConsoleControl();

// Status code (reports go to the data hub as records), data hub, JPEG decoder and warning log.
[[nodiscard]] EFI_STATUS InstallBoardProtocols();
