// The launcher as a Driver#### option: the firmware's boot phase loads driver options before it
// connects the consoles and before it looks at BootNext, OsIndications and BootOrder, so the boot
// manager takes over from there. It then does what a platform's boot phase does first: connect
// the devices, so that the consoles reach the screen and the serial line.
#pragma once

#include "efi/Base.h"

// True when the firmware loaded the launcher as a boot-service driver (its code in boot-services
// memory), as it does a Driver#### option, rather than as an application.
bool StartedAsDriver(EFI_HANDLE imageHandle);

// Connects every handle, recursively, again and again while a pass brings new handles, a bounded
// number of times.
void ConnectEveryController();
