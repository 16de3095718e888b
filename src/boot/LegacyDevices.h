// Legacy (BIOS-boot-specification) devices as the boot-option list and the browser see them, and
// the record shape of the "LegacyDevOrder" variable.
#pragma once

#include "efi/Base.h"

// One device of a legacy group: its BBS table index and its name (at most 31 characters).
struct LegacyDevice {
    UINT16 bbsIndex;
    CHAR16 name[32];
};
static_assert(sizeof(LegacyDevice) == 66);
static_assert(offsetof(LegacyDevice, name) == 2);

// "LegacyDevOrder" is a run of these records back to back, one per device class. `length`
// counts itself and the 16-bit slots that follow, so the next record starts 4 + length bytes on.
// Slot: low byte the BBS index, high byte 0xFF for a disabled device.
#pragma pack(push, 1)
struct LegacyOrderRecord {
    UINT32 deviceType;
    UINT16 length;
};
#pragma pack(pop)
static_assert(sizeof(LegacyOrderRecord) == 6);
static_assert(offsetof(LegacyOrderRecord, length) == 4);

constexpr UINTN LEGACY_ORDER_SLOTS_OFFSET = 6;
constexpr UINTN LEGACY_ORDER_LENGTH_BASE = 4;

struct BootOption;

// The legacy group whose devices the legacy-device page shows and edits; null when none.
extern BootOption* CurrentLegacyGroup;
