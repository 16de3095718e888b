// The values every question would have after a reset to defaults: the store's values with each
// control's standard default laid over them, then whole entries from the default variables.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID DEFAULT_BOOT_ORDER_GUID = {
    0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}};
inline constexpr EFI_GUID DEFAULT_LEGACY_DEV_ORDER_GUID = {
    0x3C4EAD08, 0x45AE, 0x4315, {0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69}};
// Both "OemDefault" and "SetupDefault" carry this vendor GUID.
inline constexpr EFI_GUID SETUP_DEFAULTS_GUID = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

constexpr UINTN STARTUP_LANGUAGE_SIZE = 8;

// The language question's value when the defaults were last built, for the discard action.
extern UINT8 StartupLanguage[STARTUP_LANGUAGE_SIZE];

// Builds DefaultValues; only building the cache from the store can fail it.
EFI_STATUS LoadDefaults();
