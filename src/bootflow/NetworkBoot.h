// The network-boot flow: a legacy boot that tries the embedded network devices first, then the
// hard disks, floppies and CD-ROMs, each class in the user's order of "LegacyDevOrder".
#pragma once

#include "efi/Status.h"

// The default of the network-boot hook point: the legacy priority boot of network, hard-disk,
// floppy and CD-ROM devices in that order. Success whatever happened.
EFI_STATUS BootFromNetwork(VOID* flowRecord);

// Gives the BBS entries of each listed device type, in list order, increasing priorities from
// "LegacyDevOrder" (all devices of one record share one) and makes every other entry that may
// boot a do-not-boot one; then starts the first network boot option (the last option when there
// is none) with "BootCurrent" naming it. Gives up silently at each missing piece; priorities
// already changed stay changed.
void LegacyPriorityBoot(const UINT16* deviceTypes, UINTN typeCount);
