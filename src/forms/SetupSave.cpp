#include "forms/SetupSave.h"

#include "boot/BootOptionList.h"
#include "boot/BootOrder.h"
#include "boot/LegacyDevices.h"
#include "boot/ValueCache.h"
#include "boot/Variables.h"
#include "bootflow/ConsoleArrival.h"
#include "bootflow/SetupEntry.h"
#include "console/Print.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "efi/LoadOption.h"
#include "efi/RuntimeServices.h"
#include "forms/Application.h"
#include "forms/BrowserActions.h"
#include "forms/Conditions.h"

namespace {

// Non-volatile, boot-service and runtime access; "DisabledDevs" has no runtime access.
constexpr UINT32 ORDER_ATTRIBUTES = 0x07;
constexpr UINT32 DISABLED_DEVICES_ATTRIBUTES = 0x03;
constexpr UINT16 EMPTY_SLOT = 0xFFFF;
constexpr UINTN BOOT_NAME_LENGTH = 16;

UINT16 SlotAt(const UINT8* bytes, UINTN slot) {
    return static_cast<UINT16>(bytes[2 * slot] | bytes[2 * slot + 1] << 8);
}

void SetSlot(UINT8* bytes, UINTN slot, UINT16 value) {
    bytes[2 * slot] = static_cast<UINT8>(value);
    bytes[2 * slot + 1] = static_cast<UINT8>(value >> 8);
}

// True when the stored value is missing or has other bytes.
bool StoredDiffers(const CHAR16* name, const EFI_GUID* guid, const UINT8* bytes, UINTN size) {
    UINTN storedSize = 0;
    UINT8* stored = ReadVariable(name, guid, nullptr, &storedSize);
    bool differs =
        stored == nullptr || storedSize != size || CompareBytes(stored, bytes, size) != 0;
    FreeAndClear(&stored);
    return differs;
}

// The active bit of each option from the first n slots of the order.
void MarkActiveOptions(const UINT8* order, UINTN slots) {
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        BootOptions[i].Attributes &= ~LOAD_OPTION_ACTIVE;
    }
    for (UINTN slot = 0; slot < slots && slot < BootOptionCount; slot++) {
        BootOption* option = FindBootOption(SlotAt(order, slot));
        if (option != nullptr) {
            option->Attributes |= LOAD_OPTION_ACTIVE;
        }
    }
}

// Each Boot#### takes its option's attributes. A variable whose attributes are already those is
// not written again, which spares the board a flash write.
void WriteOptionAttributes(const BootOption* option) {
    CHAR16 name[BOOT_NAME_LENGTH] = {};
    (void)PrintToBuffer(name, BOOT_NAME_LENGTH, u"Boot%04x", static_cast<UINT32>(option->Number));
    UINTN size = 0;
    UINT8* value = ReadVariable(name, &EFI_GLOBAL_VARIABLE, nullptr, &size);
    if (value == nullptr || size < sizeof(UINT32)) {
        FreeAndClear(&value);
        return;
    }
    UINT32 attributes = option->Attributes;
    if (CompareBytes(value, &attributes, sizeof(attributes)) != 0) {
        CopyBytes(value, &attributes, sizeof(attributes));
        (void)WriteVariable(name, &EFI_GLOBAL_VARIABLE, ORDER_ATTRIBUTES, value, size);
    }
    FreeAndClear(&value);
}

// The order's active options up to its first empty slot, then every inactive option in list
// order; the number of slots it then holds.
UINTN CompactOrder(UINT8* order, UINTN slots) {
    UINTN used = 0;
    while (used < slots && used < BootOptionCount && SlotAt(order, used) != EMPTY_SLOT) {
        used++;
    }
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        if ((BootOptions[i].Attributes & LOAD_OPTION_ACTIVE) == 0) {
            SetSlot(order, used++, BootOptions[i].Number);
        }
    }
    return used;
}

// A work copy of the browser-side order with room for every option twice; slots the cache does
// not hold read as empty.
UINT8* BootOrderWorkCopy(UINTN* slots) {
    const ValueCacheEntry& entry = CurrentValues[VARIABLE_NUMBER_BOOT_ORDER];
    UINTN cached = static_cast<UINTN>(entry.size) / 2;
    UINTN room = cached > 2 * BootOptionCount ? cached : static_cast<UINTN>(2 * BootOptionCount);
    auto* order = static_cast<UINT8*>(AllocateBuffer(2 * room + 2));
    if (order == nullptr) {
        return nullptr;
    }
    FillBytes(order, 2 * room + 2, 0xFF);
    CopyBytes(order, entry.data, 2 * cached);
    *slots = cached > BootOptionCount ? BootOptionCount : cached;
    return order;
}

} // namespace

void SaveBootOrder() {
    if (CurrentValues == nullptr || ValueCacheCount(CurrentValues) <= VARIABLE_NUMBER_BOOT_ORDER ||
        BootOptions == nullptr) {
        return;
    }
    UINTN slots = 0;
    UINT8* order = BootOrderWorkCopy(&slots);
    if (order == nullptr) {
        return;
    }
    MarkActiveOptions(order, BootOptionCount);
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        WriteOptionAttributes(&BootOptions[i]);
    }
    UINTN used = CompactOrder(order, slots);
    if (StoredDiffers(u"BootOrder", &EFI_GLOBAL_VARIABLE, order, 2 * used)) {
        AnnounceEvent(&BOOT_ORDER_CHANGED_PROTOCOL_GUID);
    }
    (void)WriteVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, ORDER_ATTRIBUTES, order, 2 * used);
    FreeAndClear(&order);
}

namespace {

struct LegacySave {
    const UINT8* cache;
    UINTN size;
    UINT8* stored;
    UINT8* browser;
    UINTN used;
    UINT8* disabled;
    UINTN disabledSize;
};

bool RecordHolds(const UINT8* slots, UINTN count, UINT16 bbsIndex) {
    for (UINTN slot = 0; slot < count; slot++) {
        if (SlotAt(slots, slot) == bbsIndex) {
            return true;
        }
    }
    return false;
}

// In the stored form a disabled device keeps its slot, marked with the high byte 0xFF, and is
// listed in "DisabledDevs"; the browser-side form shows it as an empty slot.
void MarkDisabledDevices(LegacySave* save, UINT8* slots, const BootOption* group) {
    UINTN count = group->LegacyDeviceCount;
    UINTN next = 0;
    while (next < count && SlotAt(slots, next) != EMPTY_SLOT) {
        next++;
    }
    for (UINTN d = 0; d < count && next < count; d++) {
        UINT16 bbsIndex = group->LegacyDevices[d].bbsIndex;
        if (RecordHolds(slots, count, bbsIndex)) {
            continue;
        }
        AppendDisabledDevice(bbsIndex, &save->disabled, &save->disabledSize);
        SetSlot(slots, next++, static_cast<UINT16>(LEGACY_SLOT_DISABLED | (bbsIndex & 0xFF)));
    }
}

void PlaceGroupRecord(LegacySave* save, BootOption* group) {
    UINTN recordSize = LEGACY_ORDER_SLOTS_OFFSET + 2 * static_cast<UINTN>(group->LegacyDeviceCount);
    UINTN from = static_cast<UINTN>(group->LegacyOrderOffset);
    if (!RangeFits(from, recordSize, save->size) ||
        !RangeFits(save->used, recordSize, save->size)) {
        return;
    }
    UINT8* stored = save->stored + save->used;
    CopyBytes(stored, save->cache + from, recordSize);
    CopyBytes(save->browser + save->used, save->cache + from, recordSize);
    MarkDisabledDevices(save, stored + LEGACY_ORDER_SLOTS_OFFSET, group);
    group->LegacyOrderOffset = save->used;
    save->used += recordSize;
}

void PlaceGroupsInBootOrder(LegacySave* save, const UINT8* bootOrder, UINTN bootOrderSize) {
    for (UINTN slot = 0; slot < bootOrderSize / 2; slot++) {
        BootOption* option = FindBootOption(SlotAt(bootOrder, slot));
        if (option != nullptr && IsLegacyGroup(option)) {
            PlaceGroupRecord(save, option);
        }
    }
}

} // namespace

namespace {

// The cache takes the browser-side records in their new order; the store takes the stored form
// and the disabled list, and the change is announced when the stored order differed.
void StoreLegacyOrder(LegacySave* save, ValueCacheEntry* entry) {
    FreeAndClear(&entry->data);
    entry->data = save->browser;
    save->browser = nullptr;
    UINTN storedSize = 0;
    UINT8* stored = ReadVariable(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, nullptr, &storedSize);
    if (stored != nullptr &&
        (storedSize != save->size || CompareBytes(stored, save->stored, save->size) != 0)) {
        AnnounceEvent(&BOOT_ORDER_CHANGED_PROTOCOL_GUID);
    }
    FreeAndClear(&stored);
    (void)WriteVariable(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, ORDER_ATTRIBUTES, save->stored,
                        save->size);
    (void)WriteVariable(u"DisabledDevs", &BOOT_MANAGER_VARIABLE_GUID, DISABLED_DEVICES_ATTRIBUTES,
                        save->disabled, save->disabledSize);
}

} // namespace

void SaveLegacyOrder() {
    if (CurrentValues == nullptr ||
        ValueCacheCount(CurrentValues) <= VARIABLE_NUMBER_LEGACY_ORDER) {
        return;
    }
    ValueCacheEntry* entry = &CurrentValues[VARIABLE_NUMBER_LEGACY_ORDER];
    UINTN bootOrderSize = 0;
    UINT8* bootOrder = ReadVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &bootOrderSize);
    if (bootOrder == nullptr || bootOrderSize == 0 || entry->data == nullptr) {
        FreeAndClear(&bootOrder);
        return;
    }
    LegacySave save = {};
    save.cache = entry->data;
    save.size = static_cast<UINTN>(entry->size);
    save.stored = static_cast<UINT8*>(AllocateZeroedBuffer(save.size));
    save.browser = static_cast<UINT8*>(AllocateZeroedBuffer(save.size));
    if (save.stored != nullptr && save.browser != nullptr) {
        PlaceGroupsInBootOrder(&save, bootOrder, bootOrderSize);
        StoreLegacyOrder(&save, entry);
    }
    FreeAndClear(&save.stored);
    FreeAndClear(&save.browser);
    FreeAndClear(&save.disabled);
    FreeAndClear(&bootOrder);
}

BOOLEAN SaveSetup(const void* messageRecord) {
    if (Ask(messageRecord, BUTTONS_CONFIRM) != DIALOG_YES) {
        return FALSE;
    }
    if (TheApplication != nullptr &&
        CheckPageConsistency(GetPageRecord(TheApplication->currentPage))) {
        return FALSE;
    }
    for (UINTN number = 0; number < VariableCount() && CurrentValues != nullptr; number++) {
        if (ManufacturingMode && number != VARIABLE_NUMBER_SETUP) {
            continue;
        }
        if (number == VARIABLE_NUMBER_BOOT_ORDER) {
            SaveBootOrder();
        } else if (number == VARIABLE_NUMBER_LEGACY_ORDER) {
            SaveLegacyOrder();
        } else if (number < ValueCacheCount(CurrentValues)) {
            const ValueCacheEntry& entry = CurrentValues[number];
            (void)WriteTableVariable(number, entry.data, static_cast<UINTN>(entry.size));
        }
    }
    (void)AfterSetupSavedHook();
    AnnounceEvent(&SETTINGS_SAVED_PROTOCOL_GUID);
    return TRUE;
}
