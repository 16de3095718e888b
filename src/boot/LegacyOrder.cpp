#include "boot/LegacyOrder.h"

#include "boot/BootOptionList.h"
#include "boot/DevicePathUtil.h"
#include "boot/LegacyDevices.h"
#include "boot/Variables.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"

namespace {

constexpr UINT32 LEGACY_ORDER_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 LEGACY_COUNTER_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINTN BBS_NODE_DEVICE_TYPE_END = offsetof(BBS_BBS_DEVICE_PATH, StatusFlag);

// The old and new "LegacyDevOrder", which old records are taken (a flag at each record's first
// byte), the boot order being settled and the numbers it keeps.
struct LegacyOrderWork {
    LegacyBbsInfo bbs;
    UINT8* oldOrder;
    UINTN oldSize;
    UINT8* newOrder;
    UINTN newUsed;
    UINT8* taken;
    const UINT16* bootOrder;
    UINTN bootOrderCount;
    UINT16* newBootOrder;
    UINTN kept;
    UINT16 groups;
};

UINT16 ReadUint16(const UINT8* bytes) {
    return static_cast<UINT16>(bytes[0] | bytes[1] << 8);
}

void WriteUint16(UINT8* bytes, UINT16 value) {
    bytes[0] = static_cast<UINT8>(value);
    bytes[1] = static_cast<UINT8>(value >> 8);
}

// The first record not yet taken that has a slot and the device type; false when none.
bool FindFreeRecord(const LegacyOrderWork* work, UINT16 deviceType, UINTN* found,
                    UINTN* recordSize) {
    // The record's type is 32 bits wide and is compared in full, so a record with any of the upper
    // 16 bits set matches no group.
    UINT32 type = 0;
    for (UINTN at = 0; LegacyOrderRecordAt(work->oldOrder, work->oldSize, at, &type, recordSize);
         at += *recordSize) {
        // A record of exactly 6 bytes is a header without slots. Passing over it guarantees that a
        // taken record has at least one device.
        if (*recordSize > LEGACY_ORDER_SLOTS_OFFSET && work->taken[at] == 0 && type == deviceType) {
            *found = at;
            return true;
        }
    }
    return false;
}

// The high byte must be 0xFF as a whole: 0xFF03 is device 3 disabled, while 0x0103 counts as
// enabled.
bool IsSlotDisabled(UINT16 slot) {
    return (slot & LEGACY_SLOT_DISABLED) == LEGACY_SLOT_DISABLED;
}

// A device stays disabled only while its path is in "DisabledDevs"; an index beyond the table
// names no device and stays as it is.
void ReenableDevices(const LegacyBbsInfo* bbs, UINT8* slots, UINTN count) {
    for (UINTN i = 0; i < count; i++) {
        UINT16 slot = ReadUint16(slots + 2 * i);
        UINT8 index = static_cast<UINT8>(slot);
        // The bound is tested before the entry is used. An entry without a device path counts as
        // disabled in IsDeviceDisabled, so its slot keeps the mark.
        if (IsSlotDisabled(slot) && index < bbs->bbsCount &&
            !IsDeviceDisabled(&bbs->bbsTable[index])) {
            WriteUint16(slots + 2 * i, index);
        }
    }
}

// Disabled slots go behind the enabled ones; the enabled keep their order.
void MoveDisabledLast(UINT8* slots, UINTN count) {
    // Each disabled slot changes places with the next enabled one: FF01 FF02 0003 becomes 0003
    // FF02 FF01. The disabled slots may therefore change their order among themselves.
    for (UINTN i = 0; i < count; i++) {
        if (!IsSlotDisabled(ReadUint16(slots + 2 * i))) {
            continue;
        }
        UINTN next = i + 1;
        while (next < count && IsSlotDisabled(ReadUint16(slots + 2 * next))) {
            next++;
        }
        if (next == count) {
            return;
        }
        UINT16 enabled = ReadUint16(slots + 2 * next);
        WriteUint16(slots + 2 * next, ReadUint16(slots + 2 * i));
        WriteUint16(slots + 2 * i, enabled);
    }
}

// Without memory for them the group keeps its slots but has no names.
void BuildDevices(const LegacyBbsInfo* bbs, BootOption* group, const UINT8* slots, UINTN count) {
    // On failure LegacyDeviceCount is already set while the array is null, so readers have to test
    // the pointer as well as the count.
    group->LegacyDevices =
        static_cast<LegacyDevice*>(AllocateZeroedBuffer(count * sizeof(LegacyDevice)));
    if (group->LegacyDevices == nullptr) {
        return;
    }
    constexpr BBS_TABLE NO_ENTRY = {};
    for (UINTN i = 0; i < count; i++) {
        UINT8 index = slots[2 * i];
        // An index beyond the table gets an all-zero entry. Its description pointer is null and
        // its type matches no known one, so the device is named "Unknown".
        const BBS_TABLE* entry = index < bbs->bbsCount ? &bbs->bbsTable[index] : &NO_ENTRY;
        group->LegacyDevices[i].bbsIndex = index;
        LegacyDeviceName(group->LegacyDevices[i].name, entry, index, bbs->hddInfo, bbs->hddCount);
    }
}

// A legacy option keeps its place in BootOrder only with a record of its own.
bool TakeRecord(LegacyOrderWork* work, BootOption* group) {
    UINT16 deviceType = 0;
    UINTN at = 0;
    UINTN recordSize = 0;
    // Nothing has been changed up to here, so a refused group leaves the work as it was and takes
    // no space in the new value.
    if (!LegacyGroupDeviceType(group, &deviceType) ||
        !FindFreeRecord(work, deviceType, &at, &recordSize)) {
        return false;
    }
    UINT8* copy = work->newOrder + work->newUsed;
    CopyBytes(copy, work->oldOrder + at, recordSize);
    work->taken[at] = 1;
    work->groups++;
    UINTN count = (recordSize - LEGACY_ORDER_SLOTS_OFFSET) / 2;
    // The offset is the record's place in the new value, not in the old one: after a first record
    // of 10 bytes the second group gets 10. It must be stored before newUsed moves on.
    group->LegacyOrderOffset = work->newUsed;
    group->LegacyDeviceCount = static_cast<UINT16>(count);
    work->newUsed += recordSize;
    UINT8* slots = copy + LEGACY_ORDER_SLOTS_OFFSET;
    // Devices are enabled again before the sort, so that they move ahead of those still disabled.
    // The names come last because they follow the final slot order.
    ReenableDevices(&work->bbs, slots, count);
    MoveDisabledLast(slots, count);
    BuildDevices(&work->bbs, group, slots, count);
    return true;
}

bool AlreadyKept(const LegacyOrderWork* work, UINT16 number) {
    for (UINTN i = 0; i < work->kept; i++) {
        if (work->newBootOrder[i] == number) {
            return true;
        }
    }
    return false;
}

// A number BootOrder names twice keeps its first place, so that no group takes two records.
void SortBootOrder(LegacyOrderWork* work) {
    for (UINTN i = 0; i < work->bootOrderCount; i++) {
        UINT16 number = work->bootOrder[i];
        BootOption* option = FindBootOption(number);
        if (option == nullptr || AlreadyKept(work, number) ||
            (IsLegacyGroup(option) && !TakeRecord(work, option))) {
            continue;
        }
        work->newBootOrder[work->kept++] = option->Number;
    }
}

// The legacy fields belong to this maintenance; a group no record takes has no devices.
void ClearLegacyFields() {
    // This has to come before records are taken, because BuildDevices overwrites the array pointer
    // without freeing it.
    for (UINT64 i = 0; BootOptions != nullptr && i < BootOptionCount; i++) {
        FreeAndClear(&BootOptions[i].LegacyDevices);
        BootOptions[i].LegacyDeviceCount = 0;
        BootOptions[i].LegacyOrderOffset = 0;
    }
}

void WriteIfChanged(const CHAR16* name, const EFI_GUID* guid, const void* bytes, UINTN size,
                    const UINT8* stored, UINTN storedSize) {
    // The sizes are compared first, so the byte comparison does not run past the shorter value.
    if (size == storedSize && CompareBytes(bytes, stored, size) == 0) {
        return;
    }
    (void)WriteVariable(name, guid, LEGACY_ORDER_ATTRIBUTES, bytes, size);
}

void ReleaseWork(LegacyOrderWork* work) {
    FreeAndClear(&work->oldOrder);
    FreeAndClear(&work->newOrder);
    FreeAndClear(&work->taken);
    FreeAndClear(&work->newBootOrder);
}

bool ReadWork(LegacyOrderWork* work) {
    work->oldOrder =
        ReadVariable(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, nullptr, &work->oldSize);
    if (work->oldOrder == nullptr || work->bootOrderCount == 0) {
        return false;
    }
    work->newOrder = static_cast<UINT8*>(AllocateZeroedBuffer(work->oldSize));
    work->taken = static_cast<UINT8*>(AllocateZeroedBuffer(work->oldSize));
    work->newBootOrder =
        static_cast<UINT16*>(AllocateZeroedBuffer(work->bootOrderCount * sizeof(UINT16)));
    return work->newOrder != nullptr && work->taken != nullptr && work->newBootOrder != nullptr;
}

} // namespace

bool LegacyOrderRecordAt(const UINT8* order, UINTN size, UINTN at, UINT32* deviceType,
                         UINTN* recordSize) {
    if (order == nullptr || !RangeFits(at, sizeof(LegacyOrderRecord), size)) {
        return false;
    }
    UINT16 length = ReadUint16(order + at + offsetof(LegacyOrderRecord, length));
    // A length of 8 makes a record of 12 bytes with 3 slots. The minimum of 2 makes a record at
    // least 6 bytes long, so a walk that adds the record size moves forward.
    if (length < 2 || length % 2 != 0 || !RangeFits(at, LEGACY_ORDER_LENGTH_BASE + length, size)) {
        return false;
    }
    // Records may start at offsets such as 6, where a 32-bit field is not aligned, hence the copy.
    CopyBytes(deviceType, order + at, sizeof(*deviceType));
    *recordSize = LEGACY_ORDER_LENGTH_BASE + length;
    return true;
}

bool LegacyGroupDeviceType(const BootOption* option, UINT16* deviceType) {
    if (!IsLegacyGroup(option) ||
        DevicePathNodeLength(option->DevicePath) < BBS_NODE_DEVICE_TYPE_END) {
        return false;
    }
    const auto* node = reinterpret_cast<const BBS_BBS_DEVICE_PATH*>(option->DevicePath);
    CopyBytes(deviceType, &node->DeviceType, sizeof(*deviceType));
    return true;
}

void MaintainLegacyOrder(UINT16* bootOrder, UINTN* count) {
    LegacyOrderWork work = {};
    if (bootOrder == nullptr || count == nullptr || EFI_ERROR(GetLegacyBbsInfo(&work.bbs))) {
        return;
    }
    work.bootOrder = bootOrder;
    work.bootOrderCount = *count;
    if (!ReadWork(&work)) {
        ReleaseWork(&work);
        return;
    }
    ClearLegacyFields();
    SortBootOrder(&work);
    WriteIfChanged(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, work.newOrder, work.newUsed,
                   work.oldOrder, work.oldSize);
    CopyBytes(bootOrder, work.newBootOrder, work.kept * sizeof(UINT16));
    *count = work.kept;
    ReleaseWork(&work);
    (void)WriteVariable(u"LegacyDev", &LEGACY_DEV_ORDER_GUID, LEGACY_COUNTER_ATTRIBUTES,
                        &work.groups, sizeof(work.groups));
    UINT16 zero = 0;
    (void)WriteVariable(u"LegacyGroup", &LEGACY_DEV_ORDER_GUID, LEGACY_COUNTER_ATTRIBUTES, &zero,
                        sizeof(zero));
}
