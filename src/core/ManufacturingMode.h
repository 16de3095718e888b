// Manufacturing mode: a flag variable the factory sets and a save or a load of defaults in setup
// clears, so that a board leaves the line in normal operation once someone has been through setup.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr CHAR16 MFG_MODE_VARIABLE_NAME[] = u"MfgMode";
inline constexpr EFI_GUID MFG_MODE_VARIABLE_GUID = {
    0xEF14FD78, 0x0793, 0x4E2B, {0xAC, 0x6D, 0x06, 0x28, 0x47, 0xE0, 0x17, 0x91}};

// Registered after AfterSetupSavedHook and AfterDefaultsLoadedHook. Reads "MfgMode" as one byte
// and deletes it; returns the read's failure (EFI_NOT_FOUND without the variable,
// EFI_BUFFER_TOO_SMALL when it is longer than a byte, then nothing is deleted) or the delete's
// status.
EFI_STATUS ClearManufacturingMode();
