/*
 * Checks the helpers for NUL-terminated 16-bit strings and for byte copying. The expected values
 * pin down exact results, such as the size of a comparison's difference or the unit at which a
 * copy stops. Cloning takes pool memory, so its tests also watch for leaks.
 */
#include "console/Strings.h"

#include "core/Memory.h"
#include "tests/support/HostTest.h"

#include <gtest/gtest.h>

namespace {

class StringsTest : public HostTest {};

TEST_F(StringsTest, LengthAndSizeCountCodeUnitsNotCharacters) {
    struct Case {
        const CHAR16* text;
        UINTN length;
    };
    const Case cases[] = {
        {u"", 0}, {u"a", 1}, {u"Boot0001", 8}, {u"\u4E2D\u6587", 2}, {nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        // A null pointer counts as an empty string, and the size includes the NUL: Boot0001 gives
        // (8 + 1) * 2 = 18 bytes.
        EXPECT_EQ(StrLength(c.text), c.length);
        EXPECT_EQ(StrSizeBytes(c.text), (c.length + 1) * 2);
    }
}

TEST_F(StringsTest, CompareGivesTheDifferenceOfTheFirstUnequalUnits) {
    struct Case {
        const CHAR16* first;
        const CHAR16* second;
        INTN expected;
    };
    // The end of the shorter string enters the subtraction as 0, so Boot against Boot0001 gives 0
    // - 48 = -48.
    const Case cases[] = {
        {u"abc", u"abc", 0},
        {u"", u"", 0},
        {u"abc", u"abd", u'c' - u'd'},
        {u"abd", u"abc", u'd' - u'c'},
        // A string that another one starts with sorts first.
        {u"Boot", u"Boot0001", -INTN(u'0')},
        {u"Boot0001", u"Boot", INTN(u'0')},
        // Code units compare as unsigned 16-bit values, so high units are large, not negative.
        {u"\uFFFF", u"a", 0xFFFF - INTN(u'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.first) + " vs " + ToUtf8(c.second));
        EXPECT_EQ(StrCompare(c.first, c.second), c.expected);
    }
}

TEST_F(StringsTest, CopyAndAppendCarryTheNul) {
    CHAR16 buffer[16];
    // The filler shows where writing stops: ab and its NUL take units 0 to 2, so unit 3 keeps its
    // '#'. After the append the NUL is in unit 4.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(StrCopy(buffer, u"ab"), buffer);
    EXPECT_EQ(FromChar16(buffer, 16), u"ab");
    EXPECT_EQ(buffer[3], u'#');
    EXPECT_EQ(StrAppend(buffer, u"cd"), buffer);
    EXPECT_EQ(FromChar16(buffer, 16), u"abcd");
    EXPECT_EQ(buffer[5], u'#');
    StrAppend(buffer, u"");
    EXPECT_EQ(FromChar16(buffer, 16), u"abcd");
    StrCopy(buffer, u"");
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(StringsTest, CloneIsAnOwnedPoolCopy) {
    ExpectNoLeaks();
    const CHAR16* original = u"Setup";
    uint64_t bytesBefore = firmware().poolStats().liveBytes;
    CHAR16* copy = StrClone(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(FromChar16(copy), u"Setup");
    EXPECT_EQ(firmware().poolStats().liveBytes - bytesBefore, StrSizeBytes(original));
    FreeAndClear(&copy);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(StrClone(nullptr), nullptr);
}

TEST_F(StringsTest, CloneFailsCleanlyWhenMemoryIsShort) {
    ExpectNoLeaks();
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(StrClone(u"Setup"), nullptr);
    firmware().failAllocationsAfter(-1);
}

TEST_F(StringsTest, ByteCopyCopiesForwardOneByteAtATime) {
    UINT8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ByteCopy(bytes + 4, bytes, 3), bytes + 4);
    EXPECT_EQ(std::vector<UINT8>(bytes, bytes + 8), (std::vector<UINT8>{1, 2, 3, 4, 1, 2, 3, 8}));
    // Copying forward over an overlap repeats the first bytes, as a byte loop does.
    UINT8 run[6] = {9, 8, 0, 0, 0, 0};
    // The 9 and 8 reach places 2 and 3 before those are read in turn, so the pair repeats. A move
    // that guards against overlap would give 9, 8, 9, 8, 0, 0.
    ByteCopy(run + 2, run, 4);
    EXPECT_EQ(std::vector<UINT8>(run, run + 6), (std::vector<UINT8>{9, 8, 9, 8, 9, 8}));
    ByteCopy(run, bytes, 0);
    EXPECT_EQ(run[0], 9);
}

} // namespace
