#include "console/TextDrawing.h"

#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char16_t WIDE = 0x4E2D;
constexpr char16_t NO_GLYPH = 0x0E01;
constexpr UINT8 PLAIN = 0x0F;
constexpr UINT8 HIGHLIGHT = 0x1F;

std::u16string Spaces(size_t count) {
    return std::u16string(count, u' ');
}

class TextDrawingTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        UseFakeHii();
        hii.wide.insert(WIDE);
        hii.missing.insert(NO_GLYPH);
        ASSERT_EQ(InitScreenBuffer(PLAIN), EFI_SUCCESS);
        MarkPool();
    }

    // Gives one letter per cell, with a dot for attributes other than HIGHLIGHT. The start is a
    // cell number in the whole buffer, so row 1 begins at 100.
    static std::u16string Attributes(UINTN from, UINTN count) {
        std::u16string text;
        for (UINTN i = from; i < from + count; i++) {
            text += LiveScreen->attributes[i] == HIGHLIGHT ? u'H' : u'.';
        }
        return text;
    }
};

TEST_F(TextDrawingTest, PutStringPlacesCharactersCellByCell) {
    struct Case {
        const char* name;
        UINTN column;
        UINTN row;
        std::u16string text;
        UINT8 attribute;
        // The first 12 cells of the row, and which of them carry the highlight.
        std::u16string characters;
        std::u16string attributes;
    };
    // A wide glyph is followed by a blank in its second cell, so the glyph and ab highlight 2 + 1
    // + 1 = 4 cells. A missing glyph fills a cell but has width 0, so a, the glyph and b write 3
    // cells and highlight 2. A string of width 0 is not drawn.
    const Case cases[] = {
        {"plain", 2, 1, u"abc", HIGHLIGHT, u"  abc       ", u"..HHH......."},
        {"attribute 0 keeps the attributes", 2, 1, u"abc", 0, u"  abc       ", u"............"},
        {"a wide glyph takes two cells", 0, 1, std::u16string{WIDE} + u"ab", HIGHLIGHT,
         std::u16string{WIDE} + u" ab        ", u"HHHH........"},
        {"width markers take no cell", 0, 1, std::u16string{WIDE_CHAR, WIDE, NARROW_CHAR} + u"a",
         HIGHLIGHT, std::u16string{WIDE} + u" a         ", u"HHH........."},
        {"a character without a glyph is placed but not counted", 0, 1,
         std::u16string{u'a', NO_GLYPH, u'b'}, HIGHLIGHT,
         std::u16string{u'a', NO_GLYPH, u'b'} + Spaces(9), u"HH.........."},
        {"a row below the screen is ignored", 0, 31, u"abc", HIGHLIGHT, Spaces(12),
         u"............"},
        {"an empty string is ignored", 0, 1, u"", HIGHLIGHT, Spaces(12), u"............"},
        {"a string with no cells is ignored", 0, 1, std::u16string{NO_GLYPH}, HIGHLIGHT, Spaces(12),
         u"............"},
        {"a column far past the buffer is ignored", 5000, 1, u"abc", HIGHLIGHT, Spaces(12),
         u"............"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreenBuffer(PLAIN);
        PutString(c.column, c.row, c.text.c_str(), c.attribute);
        EXPECT_EQ(LiveRow(1).substr(0, 12), c.characters);
        EXPECT_EQ(Attributes(100, 12), c.attributes);
    }
}

TEST_F(TextDrawingTest, PutStringRunsOnIntoTheNextRowButNeverPastTheBuffer) {
    // The string starts at cell 98, so c and d go to cells 100 and 101, the first two of row 1.
    PutString(98, 0, u"abcd", HIGHLIGHT);
    EXPECT_EQ(LiveRow(0, 98), u"ab");
    EXPECT_EQ(LiveRow(1).substr(0, 3), u"cd ");
    EXPECT_EQ(Attributes(98, 5), u"HHHH.");

    // The string starts at cell 3097, three short of the capacity of 3100, so it is cut after wxy.
    PutString(97, 30, u"wxyz-past-the-end", HIGHLIGHT);
    EXPECT_EQ(LiveRow(30, 97), u"wxy");
    EXPECT_EQ(Attributes(3097, 3), u"HHH");
    PutStringKeepAttributes(0, 0, u"kept");
    EXPECT_EQ(LiveRow(0).substr(0, 4), u"kept");
    EXPECT_EQ(Attributes(0, 4), u"....");
}

TEST_F(TextDrawingTest, PutAlignedStringStartsWhereTheAlignmentSays) {
    struct Case {
        const char* name;
        UINTN left;
        UINTN right;
        UINT8 alignment;
        std::u16string text;
        UINTN start;
        std::u16string placed;
    };
    // Centring starts at left plus half the free space, rounded down: (10 - 3) / 2 = 3. Right
    // alignment starts at right minus the width but is held at left, so 10 - 4 = 6 becomes 8.
    // Centring cuts a string that is too wide; the other alignments leave it whole.
    const Case cases[] = {
        {"centred", 0, 10, ALIGN_CENTERED, u"abcd", 3, u"abcd"},
        {"centred, odd space rounds down", 0, 10, ALIGN_CENTERED, u"abc", 3, u"abc"},
        {"centred in an offset range", 20, 30, ALIGN_CENTERED, u"abcd", 23, u"abcd"},
        {"centred, exactly as wide as the range", 0, 10, ALIGN_CENTERED, u"abcdefghij", 0,
         u"abcdefghij"},
        {"centred, wider than the range is cut", 0, 10, ALIGN_CENTERED, u"abcdefghijkl", 0,
         u"abcdefghij"},
        {"centred with a wide glyph", 0, 10, ALIGN_CENTERED, std::u16string{WIDE} + u"ab", 3,
         std::u16string{WIDE} + u"ab"},
        {"centred in a range given the wrong way round", 10, 5, ALIGN_CENTERED, u"abc", 10, u""},
        {"right", 0, 10, ALIGN_RIGHT, u"abcd", 6, u"abcd"},
        {"right, held at the left column", 8, 10, ALIGN_RIGHT, u"abcd", 8, u"abcd"},
        {"right, not narrower than the right column", 2, 4, ALIGN_RIGHT, u"abcd", 2, u"abcd"},
        {"left", 5, 10, ALIGN_LEFT, u"abcdefghijkl", 5, u"abcdefghijkl"},
        {"any other value is left", 5, 10, 7, u"abcd", 5, u"abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreenBuffer(PLAIN);
        // The call gets a writable copy because centring can shorten the caller's string in place.
        std::vector<CHAR16> text = ToChar16(c.text);
        PutAlignedString(c.left, c.right, 2, c.alignment, text.data(), HIGHLIGHT);
        EXPECT_EQ(FromChar16(text.data()), c.placed) << "the caller's string after the call";
        std::u16string row = LiveRow(2);
        if (c.placed.empty()) {
            EXPECT_EQ(row, Spaces(100));
            continue;
        }
        // A wide glyph is one code unit but two cells; in these cases it occurs just as the first
        // character.
        size_t cells = c.placed.size() + (c.placed[0] == WIDE ? 1 : 0);
        EXPECT_EQ(row.substr(0, c.start), Spaces(c.start));
        EXPECT_EQ(row.substr(c.start, 1), c.placed.substr(0, 1));
        EXPECT_EQ(row.substr(c.start + cells), Spaces(100 - c.start - cells));
        EXPECT_EQ(LiveScreen->attributes[200 + c.start], HIGHLIGHT);
    }
}

TEST_F(TextDrawingTest, PutAlignedStringKeepAttributesLeavesThemAlone) {
    std::vector<CHAR16> text = ToChar16(u"ok");
    PutAlignedStringKeepAttributes(0, 10, 3, ALIGN_RIGHT, text.data());
    EXPECT_EQ(LiveRow(3).substr(8, 2), u"ok");
    EXPECT_EQ(LiveScreen->attributes[308], PLAIN);
}

struct WrapCase {
    const char* name;
    std::u16string text;
    UINT16 width;
    std::u16string wrapped;
    UINT16 lines;
};

TEST_F(TextDrawingTest, WrapTextBreaksAtTheLastSpaceThatFits) {
    const std::u16string wide3 = {WIDE, WIDE, WIDE};
    // Width counts cells, and a line breaks at the last space inside it. At width 7 the space
    // after def would be the eighth cell, so the break goes back to the one after abc; at width 8
    // it fits. A line takes at least one glyph, so width 0 still makes progress.
    const WrapCase cases[] = {
        {"two words fit", u"abc def ghi", 8, u"abc def\nghi\n", 2},
        {"a word ending at the width still moves on", u"abc def ghi", 7, u"abc\ndef ghi\n", 2},
        {"no space: cut inside the word", u"abcdefghij", 4, u"abcd\nefgh\nij\n", 3},
        {"carriage return and line feed", u"a\r\nb", 10, u"a\nb\n", 2},
        {"a final line feed adds no line", u"abc\n", 10, u"abc\n", 1},
        {"two line feeds make an empty line", u"a\n\nb", 10, u"a\n\nb\n", 3},
        {"a leading space is never a break", u" abc", 2, u" a\nbc\n", 2},
        {"only the broken-at space is dropped", u"ab  cd", 3, u"ab\n cd\n", 2},
        {"the empty text", u"", 10, u"", 0},
        {"a text that fits is one line", u"Boot Menu", 20, u"Boot Menu\n", 1},
        {"wide glyphs count two cells", wide3, 3,
         std::u16string{WIDE, u'\n', WIDE, u'\n', WIDE, u'\n'}, 3},
        {"a glyph wider than the width gets a line of its own", std::u16string{WIDE} + u"a", 1,
         std::u16string{WIDE, u'\n', u'a', u'\n'}, 2},
        {"width 0 still moves on", u"abc", 0, u"a\nb\nc\n", 3},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A filler, so that the 0 expected for the empty text has to come from WrapText.
        UINT16 lines = 0xEEEE;
        CHAR16* wrapped = WrapText(c.text.c_str(), c.width, &lines);
        ASSERT_NE(wrapped, nullptr);
        EXPECT_EQ(FromChar16(wrapped), c.wrapped);
        EXPECT_EQ(lines, c.lines);
        FreeAndClear(&wrapped);
    }
}

// The first allocation holds ScreenRows breaks inside words; a text that needs more still comes
// out whole.
TEST_F(TextDrawingTest, WrapTextGrowsItsResultForManyBreaksInsideWords) {
    ExpectNoLeaks();
    // Leaves little room at first, while 50 letters at width 1 double to 100 units with their line
    // feeds.
    ScreenRows = 2;
    std::u16string text(50, u'x');
    std::u16string expected;
    for (int i = 0; i < 50; i++) {
        expected += u"x\n";
    }
    UINT16 lines = 0;
    CHAR16* wrapped = WrapText(text.c_str(), 1, &lines);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(FromChar16(wrapped), expected);
    EXPECT_EQ(lines, 50);
    FreeAndClear(&wrapped);
}

// Wrapping once measured what was left of the text on every line, and each character without a
// glyph made the database read the text from its start again: long texts took cubic work. The
// units the database reads stay within a few per character of the text.
TEST_F(TextDrawingTest, WrapTextOfALongTextReadsEachCharacterAFewTimes) {
    std::u16string glyphless(4000, NO_GLYPH);
    std::u16string mixed;
    for (int i = 0; i < 1000; i++) {
        mixed += std::u16string{u'a', NO_GLYPH, u'b', u' '};
    }
    for (const std::u16string& text : {glyphless, mixed}) {
        hii.testedUnits = 0;
        UINT16 lines = 0;
        CHAR16* wrapped = WrapText(text.c_str(), 76, &lines);
        ASSERT_NE(wrapped, nullptr);
        EXPECT_EQ(lines, text == glyphless ? 1 : 40);
        EXPECT_LT(hii.testedUnits, 8 * text.size());
        FreeAndClear(&wrapped);
    }
}

TEST_F(TextDrawingTest, WrapTextFailsCleanlyWhenMemoryIsShort) {
    ExpectNoLeaks();
    ScreenRows = 1;
    // The failure moves one allocation further in each pass. By the third, WrapText already holds
    // blocks that it must free, or the leak check fails.
    for (int succeeding : {0, 1, 2}) {
        SCOPED_TRACE(succeeding);
        firmware().failAllocationsAfter(succeeding);
        UINT16 lines = 7;
        // The third allocation is the growth this text needs.
        EXPECT_EQ(WrapText(u"abcdefgh", 2, &lines), nullptr);
        // A failure sets the count to 0, so the 7 from before the call does not survive as a stale
        // result.
        EXPECT_EQ(lines, 0);
        firmware().failAllocationsAfter(-1);
    }
    // A null text gives null, and the pointer for the line count may then be null too.
    EXPECT_EQ(WrapText(nullptr, 10, nullptr), nullptr);
}

} // namespace
