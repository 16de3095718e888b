/*
 * Exercises the buffer helpers and the overflow-checked arithmetic on small inputs whose results
 * can be worked out by hand. The allocation tests follow a buffer from allocation through
 * reallocation to FreeAndClear, and most ask the fixture to check for leaks. Failure is produced
 * by telling the simulated firmware to refuse allocations. The arithmetic tests need no firmware
 * and so do without the fixture.
 */
#include "core/Memory.h"

#include "tests/support/HostTest.h"

#include <cstring>

namespace {

class MemoryTest : public HostTest {};

TEST_F(MemoryTest, ReallocateToSmallerKeepsOnlyTheFirstBytes) {
    ExpectNoLeaks();
    UINT8* buffer = static_cast<UINT8*>(AllocateBuffer(8));
    std::memcpy(buffer, "ABCDEFGH", 8);
    // Only the returned pointer is freed below, so under the leak check a successful reallocation
    // must release the old buffer itself.
    buffer = static_cast<UINT8*>(ReallocateBuffer(buffer, 8, 3));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::memcmp(buffer, "ABC", 3), 0);
    FreeAndClear(&buffer);
}

TEST_F(MemoryTest, ReallocateToLargerZeroesTheTail) {
    ExpectNoLeaks();
    UINT8* buffer = static_cast<UINT8*>(AllocateBuffer(2));
    buffer[0] = 0x11;
    buffer[1] = 0x22;
    buffer = static_cast<UINT8*>(ReallocateBuffer(buffer, 2, 6));
    ASSERT_NE(buffer, nullptr);
    const UINT8 expected[] = {0x11, 0x22, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof(expected)), 0);
    FreeAndClear(&buffer);
}

TEST_F(MemoryTest, ReallocateWithoutOldBufferGivesZeroedBuffer) {
    ExpectNoLeaks();
    UINT8* buffer = static_cast<UINT8*>(ReallocateBuffer(nullptr, 0, 4));
    ASSERT_NE(buffer, nullptr);
    const UINT8 zeros[4] = {};
    EXPECT_EQ(std::memcmp(buffer, zeros, 4), 0);
    FreeAndClear(&buffer);
}

TEST_F(MemoryTest, FailedReallocateLeavesTheOldBufferAlone) {
    ExpectNoLeaks();
    UINT8* buffer = static_cast<UINT8*>(AllocateBuffer(4));
    std::memcpy(buffer, "WXYZ", 4);
    // With 0 the very next allocation fails, which is the one ReallocateBuffer needs for its 16
    // bytes.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(ReallocateBuffer(buffer, 4, 16), nullptr);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(std::memcmp(buffer, "WXYZ", 4), 0);
    // After a failed reallocation the caller still owns the old buffer and has to free it.
    FreeAndClear(&buffer);
}

TEST_F(MemoryTest, AllocateZeroedBufferIsZeroAndFailureIsNull) {
    UINT8* buffer = static_cast<UINT8*>(AllocateZeroedBuffer(32));
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(buffer[i], 0) << "byte " << i;
    }
    FreeAndClear(&buffer);
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(AllocateZeroedBuffer(32), nullptr);
}

TEST_F(MemoryTest, FreeAndClearClearsThePointerAndIgnoresNulls) {
    ExpectNoLeaks();
    void* buffer = AllocateBuffer(1);
    FreeAndClear(&buffer);
    EXPECT_EQ(buffer, nullptr);
    FreeAndClear(&buffer);
    // Here the address of the pointer is null, unlike the call above, where only the pointer
    // stored there is.
    FreeAndClearPointer(nullptr);
}

TEST_F(MemoryTest, CompareBytesIsUnsigned) {
    struct Case {
        std::vector<UINT8> a, b;
        INTN expected;
    };
    // Read as signed, 0x80 would be -128 and sort below 0x7F. Both sides of a row need equal
    // lengths, because only the size of the first is passed.
    const Case cases[] = {
        {{0x80}, {0x7F}, 1},        {{0x7F}, {0x80}, -1}, {{1, 2, 3}, {1, 2, 3}, 0},
        {{1, 2, 3}, {1, 2, 4}, -1}, {{}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
        EXPECT_EQ(CompareBytes(c.a.data(), c.b.data(), c.a.size()), c.expected);
    }
}

TEST_F(MemoryTest, CopyBytesHandlesOverlap) {
    UINT8 bytes[] = {1, 2, 3, 4, 5, 6};
    // Source bytes 0 to 3 and target bytes 2 to 5 share bytes 2 and 3. A plain forward copy would
    // reread what it had just written and end in 1, 2, 1, 2, 1, 2.
    CopyBytes(bytes + 2, bytes, 4);
    const UINT8 expected[] = {1, 2, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
}

TEST_F(MemoryTest, Fill16StoresCountUnitsOnly) {
    UINT16 units[5] = {9, 9, 9, 9, 9};
    // The count is in 16-bit units: 3 fills six bytes, and the last two units keep their 9.
    Fill16(units, 3, 0x2020);
    const UINT16 expected[] = {0x2020, 0x2020, 0x2020, 9, 9};
    EXPECT_EQ(std::memcmp(units, expected, sizeof(units)), 0);
}

TEST(CheckedArithmetic, OverflowIsRefused) {
    UINTN result = 0;
    // The sum wraps to 0 and the product below is 2^70, so neither fits in 64 bits.
    EXPECT_FALSE(CheckedAdd(~0ULL, 1, &result));
    EXPECT_FALSE(CheckedMultiply(1ULL << 40, 1ULL << 30, &result));
    EXPECT_TRUE(CheckedMultiply(4, 5, &result));
    EXPECT_EQ(result, 20u);
    // An offset of 4 plus a length of 4 ends exactly at 8, which is allowed. Offset 9 is refused
    // even with length 0, and 4 plus the largest length would wrap to 3 and seem to fit if simply
    // added.
    EXPECT_TRUE(RangeFits(4, 4, 8));
    EXPECT_FALSE(RangeFits(5, 4, 8));
    EXPECT_FALSE(RangeFits(9, 0, 8));
    EXPECT_FALSE(RangeFits(4, ~0ULL, 8));
}

} // namespace
