/*
 * Checks edits of a fixed-size list of 16-bit slots, where used slots stand in front of the empty
 * ones. A table of edits runs on aligned copies, and a separate test works on raw bytes at an odd
 * offset.
 */
#include "boot/OrderList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint16_t E = ORDER_SLOT_EMPTY;

struct Case {
    const char* what;
    std::vector<uint16_t> slots;
    size_t position;
    uint16_t value;
    std::vector<uint16_t> expected;
};

// Writing a value into a used slot swaps it with the slot that held it, or replaces the old value
// if it is new. Writing into an empty slot appends, and a value already listed moves: {1, 2, 3, E,
// E} with 1 at position 4 gives {2, 3, 1, E, E}. Writing E removes the slot and closes the gap.
const Case kCases[] = {
    {"swap with the slot that held the value", {3, 1, 2, E}, 0, 2, {2, 1, 3, E}},
    {"clear moves the rest up", {3, 1, 2, E}, 0, E, {1, 2, E, E}},
    {"an existing value put into an empty slot moves to the end", {3, 1, 2, E}, 3, 3, {1, 2, 3, E}},
    {"a new value goes into the first empty slot", {3, 1, 2, E}, 3, 5, {3, 1, 2, 5}},
    {"the value already there changes nothing", {3, 1, 2, E}, 1, 1, {3, 1, 2, E}},
    {"clearing an empty slot changes nothing", {3, 1, E, E}, 3, E, {3, 1, E, E}},
    {"clear the last used slot", {3, 1, 2, E}, 2, E, {3, 1, E, E}},
    {"clear in a full list", {4, 5, 6}, 1, E, {4, 6, E}},
    {"a new value into the second of two empty slots lands in the first",
     {7, E, E},
     2,
     9,
     {7, 9, E}},
    {"a value in the middle moves behind the used slots", {1, 2, 3, E, E}, 4, 1, {2, 3, 1, E, E}},
    {"swap with a value that stands nowhere else", {3, 1, 2, E}, 1, 8, {3, 8, 2, E}},
    {"swap with the last slot", {3, 1, 2}, 2, 3, {2, 1, 3}},
    {"a position past the count changes nothing", {3, 1, 2, E}, 4, E, {3, 1, 2, E}},
    {"a position past the count takes no value", {3, 1, 2, E}, 7, 5, {3, 1, 2, E}},
    {"an empty list takes nothing", {}, 0, 1, {}},
};

TEST(OrderListTest, EditsFollowTheTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> slots = c.slots;
        EditOrderList(slots.data(), slots.size(), c.position, c.value);
        EXPECT_EQ(slots, c.expected);
    }
}

// The legacy order keeps its slots six bytes into each record, so the slots may start at an odd
// address; the edit must work byte-wise there and touch nothing outside the slots.
TEST(OrderListTest, EditsUnalignedSlotsInPlace) {
    // The slots 3, 1, 2 and empty start at byte 1, with 0xAA and 0xBB as guards on both sides.
    std::vector<uint8_t> bytes = {0xAA, 3, 0, 1, 0, 2, 0, 0xFF, 0xFF, 0xBB};
    EditOrderList(bytes.data() + 1, 4, 0, 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xAA, 2, 0, 1, 0, 3, 0, 0xFF, 0xFF, 0xBB}));
    EXPECT_EQ(OrderSlotAt(bytes.data() + 1, 2), 3);
    SetOrderSlot(bytes.data() + 1, 3, 0x1234);
    // Slot 3 lies at bytes 7 and 8, counted from the odd start, with the low byte first.
    EXPECT_EQ(bytes[7], 0x34);
    EXPECT_EQ(bytes[8], 0x12);
}

// The count claims four slots, so it must not be trusted ahead of the null check.
TEST(OrderListTest, NullSlotsAreIgnored) {
    EditOrderList(nullptr, 4, 0, 1);
}

} // namespace
