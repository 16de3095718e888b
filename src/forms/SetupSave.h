// The save of the browser's answers: every variable of the table written from CurrentValues, the
// boot order turned back from its browser-side form (inactive options as empty slots) into
// BootOrder and the active bits of the Boot#### options, and the legacy device order put in boot
// order with its disabled devices listed in "DisabledDevs".
#pragma once

#include "efi/Guid.h"

// Announced (installed and at once uninstalled, null interface) after a save.
inline constexpr EFI_GUID SETTINGS_SAVED_PROTOCOL_GUID = {
    0xD84BEFF0, 0x159A, 0x4B60, {0x9A, 0xB9, 0xAC, 0x5C, 0x47, 0x4B, 0xD3, 0xB1}};
// Announced when a save changed BootOrder or "LegacyDevOrder".
inline constexpr EFI_GUID BOOT_ORDER_CHANGED_PROTOCOL_GUID = {
    0x1B6BC809, 0xC986, 0x4937, {0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50}};

// The boot-order variable (number 7): active bits, Boot#### attributes and BootOrder.
void SaveBootOrder();

// The legacy-order variable (number 8): "LegacyDevOrder" in boot order and "DisabledDevs".
void SaveLegacyOrder();
