// Whether the device behind a BBS entry can boot as a legacy device: a CD-ROM needs a disc, and a
// hard disk partitioned with a GUID partition table cannot boot through the legacy BIOS.
#pragma once

#include "efi/framework/LegacyBios.h"

bool BbsMediaCanBoot(const BBS_TABLE* entry);
