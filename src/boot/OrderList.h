// Editing of the browser-side order arrays (boot order, a legacy group's device order): 16-bit
// slots, used ones first, empty ones (ORDER_SLOT_EMPTY) after them, which every edit keeps.
#pragma once

#include "efi/Base.h"

constexpr UINT16 ORDER_SLOT_EMPTY = 0xFFFF;

// Slot `index` of an order array, read and written byte-wise so that any alignment works.
UINT16 OrderSlotAt(const void* slots, UINTN index);
void SetOrderSlot(void* slots, UINTN index, UINT16 value);

// Puts `value` at `position` of `count` little-endian slots, which need not be aligned:
// - the value already there: nothing changes;
// - ORDER_SLOT_EMPTY clears the slot, the slots after it move up and the last becomes empty;
// - into an empty slot: a value that stands elsewhere moves to the end of the used slots, a new
//   one goes into the first empty slot;
// - otherwise the two slots swap: the first other slot holding the value takes the old one.
// A position not below the count changes nothing.
void EditOrderList(void* slots, UINTN count, UINTN position, UINT16 value);
