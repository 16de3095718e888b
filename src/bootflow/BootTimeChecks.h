// The checks of the second boot-time screen: the warnings the platform logged during this boot,
// the configuration jumper, and the boot password, insisting on the full-access password when the
// chassis was opened.
#pragma once

#include "efi/Base.h"

// The warnings screen was shown this boot.
extern BOOLEAN WarningsShown;
// Both CMOS bytes held the bypass marker: this boot asks for no password.
extern BOOLEAN PasswordBypass;

// The warning whose logging puts the warnings screen up, and the driver string that names it.
constexpr UINT32 BOOT_WARNING_CODE = 8;
constexpr UINT16 BOOT_WARNING_TOKEN = 136;

// CMOS bytes that a platform component sets to the board's bypass marker.
constexpr UINT8 PASSWORD_BYPASS_CMOS_FIRST = 0x7E;
constexpr UINT8 PASSWORD_BYPASS_CMOS_SECOND = 0x7F;

// The default of BootWarningsHook; true when it showed something that needs the screen restored.
// Failed passwords halt the system.
BOOLEAN RunBootTimeChecks();

// Shows the warnings screen when the setup variable asks for it (or cannot be read) and warning 8
// was logged; true when it was shown.
BOOLEAN ShowBootWarnings();

// Says how to go on when there is a text output and waits for a plain Enter key; nothing without
// a text input.
void WaitForEnter();
