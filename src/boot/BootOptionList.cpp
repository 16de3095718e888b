/*
 * Holds the boot option list and translates between entries and display rows. RowsOf defines how
 * many rows an entry takes, and FindRow, FirstRowOf and BootDeviceRowCount all build on it, so
 * they agree on the numbering. Names come from the entry's description or, for a legacy group,
 * from its attached devices.
 */
#include "boot/BootOptionList.h"

#include "boot/DevicePathUtil.h"
#include "boot/ValueCache.h"
#include "core/Memory.h"

// While options are being appended the array can have more room than entries, so loops must stop
// at BootOptionCount.
BootOption* BootOptions;
UINT64 BootOptionCount;

namespace {

constexpr UINTN LEGACY_ORDER_VARIABLE_NUMBER = 8;
constexpr UINT16 LEGACY_SLOT_EMPTY = 0xFFFF;

// The rows an entry takes in the expanded list.
UINT64 RowsOf(const BootOption* option) {
    // A legacy group without devices takes no row, so no row number can lead to it.
    return IsLegacyGroup(option) ? option->LegacyDeviceCount : 1;
}

// The index of the entry that holds the row, with the entry's first row; false when none does.
bool FindRow(UINT16 row, UINT64* index, UINT64* firstRow) {
    UINT64 first = 0;
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        UINT64 rows = RowsOf(&BootOptions[i]);
        // With entries of 1, 3 and 1 rows, row 2 falls in the second entry, whose first row is 1;
        // row minus first row then gives device index 1.
        if (row >= first && row < first + rows) {
            *index = i;
            *firstRow = first;
            return true;
        }
        first += rows;
    }
    return false;
}

// The first slot of the group's record in the browser's legacy order; false when the cached
// value is too short to hold it.
bool FirstLegacySlot(const BootOption* group, UINT16* slot) {
    if (CurrentValues == nullptr ||
        ValueCacheCount(CurrentValues) <= LEGACY_ORDER_VARIABLE_NUMBER) {
        return false;
    }
    const ValueCacheEntry& entry = CurrentValues[LEGACY_ORDER_VARIABLE_NUMBER];
    UINT64 at = group->LegacyOrderOffset;
    // The checked addition keeps a huge offset from wrapping to a small one that would pass the
    // range test, which covers both bytes of the slot.
    if (entry.data == nullptr || !CheckedAdd(at, LEGACY_ORDER_SLOTS_OFFSET, &at) ||
        !RangeFits(at, sizeof(UINT16), entry.size)) {
        return false;
    }
    *slot = static_cast<UINT16>(entry.data[at] | entry.data[at + 1] << 8);
    return true;
}

} // namespace

bool IsLegacyGroup(const BootOption* option) {
    return option != nullptr && IsBbsPath(option->DevicePath);
}

void ReleaseBootOptions() {
    for (UINT64 i = 0; BootOptions != nullptr && i < BootOptionCount; i++) {
        FreeAndClear(&BootOptions[i].Description);
        FreeAndClear(&BootOptions[i].DevicePath);
        FreeAndClear(&BootOptions[i].OptionalData);
        FreeAndClear(&BootOptions[i].LegacyDevices);
    }
    FreeAndClear(&BootOptions);
    BootOptionCount = 0;
    // The current group points into the array just freed, so it must be cleared along with it.
    CurrentLegacyGroup = nullptr;
}

BootOption* FindBootOption(UINT16 number) {
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        if (BootOptions[i].Number == number) {
            return &BootOptions[i];
        }
    }
    return nullptr;
}

BootOption* BootOptionAtRow(UINT16 row, bool expand) {
    if (BootOptions == nullptr || BootOptionCount == 0) {
        return nullptr;
    }
    if (!expand) {
        return row < BootOptionCount ? &BootOptions[row] : nullptr;
    }
    UINT64 index = 0;
    UINT64 first = 0;
    return FindRow(row, &index, &first) ? &BootOptions[index] : &BootOptions[BootOptionCount - 1];
}

UINT64 FirstRowOf(const BootOption* option) {
    UINT64 first = 0;
    // Entries are matched by address, so a pointer from outside the list, such as a copy, yields
    // the total row count.
    for (UINT64 i = 0; i < BootOptionCount && &BootOptions[i] != option; i++) {
        first += RowsOf(&BootOptions[i]);
    }
    return first;
}

const CHAR16* BootDeviceRowName(UINT16 row) {
    UINT64 index = 0;
    UINT64 first = 0;
    if (BootOptions == nullptr || !FindRow(row, &index, &first)) {
        return nullptr;
    }
    const BootOption* option = &BootOptions[index];
    if (!IsLegacyGroup(option)) {
        return option->Description;
    }
    // FindRow guarantees that the difference is below the group's device count.
    return option->LegacyDevices == nullptr ? nullptr : option->LegacyDevices[row - first].name;
}

const CHAR16* BootOptionDisplayName(const BootOption* option) {
    if (option == nullptr) {
        return nullptr;
    }
    UINT16 slot = 0;
    if (!IsLegacyGroup(option) || !FirstLegacySlot(option, &slot)) {
        return option->Description;
    }
    // The empty marker is tested before the search, so it is never compared with a device's index.
    if (slot == LEGACY_SLOT_EMPTY) {
        return u"Disabled in BBS Order";
    }
    for (UINT16 i = 0; option->LegacyDevices != nullptr && i < option->LegacyDeviceCount; i++) {
        if (option->LegacyDevices[i].bbsIndex == slot) {
            return option->LegacyDevices[i].name;
        }
    }
    // Reached when no attached device has the slot's index.
    return option->Description;
}

UINT16 BootDeviceRowCount() {
    UINT64 rows = 0;
    for (UINT64 i = 0; BootOptions != nullptr && i < BootOptionCount; i++) {
        rows += RowsOf(&BootOptions[i]);
    }
    return static_cast<UINT16>(rows);
}
