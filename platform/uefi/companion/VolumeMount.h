// The companion's own protocol (efi/platform/CompanionProtocol.h): mounts the firmware-volume
// image the launcher read from its disk as a Framework firmware volume.
#pragma once

#include "efi/platform/CompanionProtocol.h"

// Installs COMPANION_PROTOCOL on a new handle.
[[nodiscard]] EFI_STATUS InstallCompanionProtocol();
