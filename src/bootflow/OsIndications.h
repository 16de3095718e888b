// What an operating system asks of the next boot through "OsIndications" (UEFI 2.x, OS to
// firmware communication; what `systemctl reboot --firmware-setup` writes). Of its bits the boot
// manager acts on boot-to-setup, and says so in "OsIndicationsSupported".
#pragma once

#include "efi/Base.h"

constexpr UINT64 EFI_OS_INDICATIONS_BOOT_TO_FW_UI = 0x1;

// Writes "OsIndicationsSupported" (boot-service and runtime access, 8 bytes) unless the store
// holds these bytes with these attributes already. One another component left with other bits
// or attributes is replaced: only the bits this boot manager acts on are advertised.
void PublishOsIndicationsSupported();

// True when an 8-byte "OsIndications" has the boot-to-setup bit set; the bit is cleared in the
// store first (the variable written back with its attributes and its other bits). A variable of
// another size is left alone and asks for nothing.
bool TakeBootToSetupRequest();
