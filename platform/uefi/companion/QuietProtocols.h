// The board protocols whose producers this machine does not have: nothing here reports status
// codes, logs data records, supplies pictures or logs warnings, so each protocol answers as it
// would on a board where those producers stayed silent.
#pragma once

#include "efi/Status.h"

// Status code (reports are accepted and dropped), data hub (records are accepted and dropped,
// filter drivers are accepted and never signalled), OEM badging (no pictures, no text locations)
// and the warning log (keeps what is logged; nothing is at boot). Each goes on a new handle
// where the firmware has none of its own.
[[nodiscard]] EFI_STATUS InstallQuietProtocols();
