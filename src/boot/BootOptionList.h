// The in-memory list of UEFI load options (Boot####), the system's single view of boot options.
// A legacy load option stands for a whole group of legacy devices, attached to its entry.
//
// The list is addressed by entry or by row: walking the list in order, an entry that is not a
// legacy group is one row and a legacy group one row per device.
#pragma once

#include "boot/LegacyDevices.h"
#include "efi/DevicePath.h"
#include "efi/LoadOption.h"

// One list entry; it owns every buffer it points to.
struct BootOption {
    UINT16 Number;
    UINT32 Attributes;
    CHAR16* Description;
    EFI_DEVICE_PATH_PROTOCOL* DevicePath;
    UINT8* OptionalData;
    UINT64 OptionalDataSize;
    // Legacy groups only: the byte offset of the group's record in "LegacyDevOrder" and the
    // group's devices in their order there.
    UINT64 LegacyOrderOffset;
    UINT16 LegacyDeviceCount;
    LegacyDevice* LegacyDevices;
};

extern BootOption* BootOptions;
extern UINT64 BootOptionCount;

// True when the entry's device path starts with a BBS node.
bool IsLegacyGroup(const BootOption* option);

// Frees every entry's buffers and the array; the list is empty afterwards and no legacy group
// is current.
void ReleaseBootOptions();

// The entry with that Number, or null.
BootOption* FindBootOption(UINT16 number);

// Without expand the entry at that index; with expand the entry that holds the row, the last
// entry for a row beyond the last. Null for an empty list or an index past the end.
BootOption* BootOptionAtRow(UINT16 row, bool expand);

// The first row an entry of the list takes in the expanded list.
UINT64 FirstRowOf(const BootOption* option);

// The name shown for a row: a legacy device's name or an entry's description; null when no
// entry holds the row.
const CHAR16* BootDeviceRowName(UINT16 row);

// The name shown for an entry: its description, or for a legacy group the name of the device
// first in its order in the browser's legacy order (number 8 of CurrentValues).
const CHAR16* BootOptionDisplayName(const BootOption* option);

// The number of rows of the whole list.
UINT16 BootDeviceRowCount();
