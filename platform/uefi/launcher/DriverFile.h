// Which file of the board's firmware volume is the boot manager's own: the one holding the
// setup-data section. Finding it there keeps the launcher free of the board's file GUID.
#pragma once

#include "efi/framework/FirmwareVolume.h"

// The name of the first file with a freeform section whose data starts with the setup-data
// subtype GUID; EFI_NOT_FOUND when no file has one.
[[nodiscard]] EFI_STATUS FindDriverFile(EFI_FIRMWARE_VOLUME_PROTOCOL* volume, EFI_GUID* name);
