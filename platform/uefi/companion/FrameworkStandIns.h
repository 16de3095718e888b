// The Framework and board protocols of platform/framework that this firmware lacks, each on a
// new handle and only where the firmware has none of its own. The machine has no producers for
// most of them: its badging has no pictures and its warning log nothing logged at boot, while
// the status code and the data hub carry the progress codes that other drivers report.
#pragma once

#include "efi/Status.h"

// Console control; the firmware's consoles show text over whatever graphics output there is.
[[nodiscard]] EFI_STATUS InstallConsoleControl();

// Status code (reports go to the data hub as records), data hub, OEM badging and warning log.
[[nodiscard]] EFI_STATUS InstallBoardProtocols();
