// The companion adds a protocol only where the firmware lacks it, so that a firmware which
// does have one (a status-code router, say) keeps serving it.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

// True when some handle already carries the protocol.
bool FirmwareHasProtocol(const EFI_GUID* guid);
