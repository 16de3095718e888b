// The boot manager's main sequence, started by the platform through the first slot of the
// driver's interface once it is ready to boot. It never returns.
#pragma once

#include "efi/Status.h"

// Seconds of the boot time-out when the setup variable cannot be read; 0 means no wait and
// BOOT_TIMEOUT_FOREVER waits for a key.
constexpr UINT16 DEFAULT_BOOT_TIMEOUT = 10;
constexpr UINT16 BOOT_TIMEOUT_FOREVER = 0xFFFF;

[[noreturn]] EFI_STATUS EFIAPI RunBootManager();

// The time-out in seconds from the first two bytes of the setup variable.
UINT16 BootTimeout();
