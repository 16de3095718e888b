/*
 * Edits arrays of 16-bit slots in place. EditOrderList compares the slot's old value with the new
 * one and hands the edit to one of three helpers, which rely on its check that the position lies
 * inside the array. Slots are moved as two bytes, low byte first, so no access depends on
 * alignment.
 */
#include "boot/OrderList.h"

UINT16 OrderSlotAt(const void* slots, UINTN index) {
    const auto* bytes = static_cast<const UINT8*>(slots);
    return static_cast<UINT16>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

void SetOrderSlot(void* slots, UINTN index, UINT16 value) {
    auto* bytes = static_cast<UINT8*>(slots);
    bytes[2 * index] = static_cast<UINT8>(value);
    bytes[2 * index + 1] = static_cast<UINT8>(value >> 8);
}

namespace {

// Index of the first slot from `start` on that holds the value and is not `skip`; count if none.
UINTN FindSlot(const UINT8* slots, UINTN count, UINTN start, UINT16 value, UINTN skip) {
    for (UINTN i = start; i < count; i++) {
        if (i != skip && OrderSlotAt(slots, i) == value) {
            return i;
        }
    }
    return count;
}

void ClearSlot(UINT8* slots, UINTN count, UINTN position) {
    for (UINTN i = position; i + 1 < count; i++) {
        SetOrderSlot(slots, i, OrderSlotAt(slots, i + 1));
    }
    SetOrderSlot(slots, count - 1, ORDER_SLOT_EMPTY);
}

// Reached only when the chosen slot is empty, so for a value not yet listed the search for an
// empty slot cannot fail.
void FillEmptySlot(UINT8* slots, UINTN count, UINT16 value) {
    UINTN found = FindSlot(slots, count, 0, value, count);
    if (found == count) {
        UINTN empty = FindSlot(slots, count, 0, ORDER_SLOT_EMPTY, count);
        SetOrderSlot(slots, empty, value);
        return;
    }
    UINTN empty = FindSlot(slots, count, found + 1, ORDER_SLOT_EMPTY, count);
    // With E for empty, {3,1,2,E} and value 1 give found 1 and empty 3; the loop makes {3,2,2,E}
    // and the write after it {3,2,1,E}.
    for (UINTN i = found; i + 1 < empty; i++) {
        SetOrderSlot(slots, i, OrderSlotAt(slots, i + 1));
    }
    SetOrderSlot(slots, empty - 1, value);
}

void SwapSlots(UINT8* slots, UINTN count, UINTN position, UINT16 value) {
    UINT16 old = OrderSlotAt(slots, position);
    // Value 3 at position 0 turns {1,2,3} into {3,2,1}; if the value stands nowhere else, the old
    // one drops out of the list.
    UINTN other = FindSlot(slots, count, 0, value, position);
    SetOrderSlot(slots, position, value);
    if (other != count) {
        SetOrderSlot(slots, other, old);
    }
}

} // namespace

void EditOrderList(void* slots, UINTN count, UINTN position, UINT16 value) {
    auto* bytes = static_cast<UINT8*>(slots);
    if (bytes == nullptr || position >= count) {
        return;
    }
    UINT16 old = OrderSlotAt(bytes, position);
    if (value == old) {
        return;
    }
    if (value == ORDER_SLOT_EMPTY) {
        ClearSlot(bytes, count, position);
    } else if (old == ORDER_SLOT_EMPTY) {
        FillEmptySlot(bytes, count, value);
    } else {
        SwapSlots(bytes, count, position, value);
    }
}
