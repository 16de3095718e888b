// The shared drawing routines on a small screen, shown as pictures of LiveScreen: '#' a filled
// cell, '+', '-' and '|' the outline glyphs, '.' a cell with the background attribute.
#include "ui/Drawing.h"

#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr UINT8 BACKGROUND = 0x07;
// Must differ from BACKGROUND: CellSymbol tells a filled blank from an empty one by the attribute
// alone.
constexpr UINT8 FILL = 0x1F;
constexpr char16_t WIDE = 0x4E2D;
// Adding 9 to this wraps round to 8, so an end computed as start plus size would land before the
// start.
constexpr UINTN HUGE_SIZE = std::numeric_limits<UINTN>::max();

using Picture = std::vector<std::string>;

class DrawingTest : public ConsoleTest {
protected:
    // The base fixture is set up first. The screen size is set before InitScreenBuffer and matches
    // the pictures below, which are 12 columns by 6 rows. MarkPool follows InitScreenBuffer, so
    // whatever that call allocates comes before the mark.
    void SetUp() override {
        ConsoleTest::SetUp();
        UseFakeHii();
        hii.wide.insert(WIDE);
        ScreenColumns = 12;
        ScreenRows = 6;
        ASSERT_EQ(InitScreenBuffer(BACKGROUND), EFI_SUCCESS);
        MarkPool();
        ExpectNoLeaks();
    }

    // Glyphs win over attributes: an outline or text cell looks the same on a filled and on an
    // empty background, so tests that care about the colour beneath also call AttributeAt.
    static char CellSymbol(CHAR16 character, UINT8 attribute) {
        switch (character) {
        case 0x250C:
        case 0x2510:
        case 0x2514:
        case 0x2518:
            return '+';
        case 0x2500:
            return '-';
        case 0x2502:
            return '|';
        case u' ':
            return attribute == BACKGROUND ? '.' : '#';
        default:
            // Text shows as itself when it is ASCII; other characters become '?', which no
            // expected picture contains, so a stray glyph fails the comparison.
            return character < 0x80 ? static_cast<char>(character) : '?';
        }
    }

    // Rebuilds the picture from LiveScreen on each call, so it must be taken after the drawing
    // under test. Cells are stored row by row: column 2 of row 1 is cell 1 * 12 + 2 = 14.
    static Picture Screen() {
        Picture rows;
        for (UINTN row = 0; row < ScreenRows; row++) {
            std::string text;
            for (UINTN column = 0; column < ScreenColumns; column++) {
                UINTN cell = row * ScreenColumns + column;
                text += CellSymbol(LiveScreen->characters[cell], LiveScreen->attributes[cell]);
            }
            rows.push_back(text);
        }
        return rows;
    }

    static UINT8 AttributeAt(UINTN column, UINTN row) {
        return LiveScreen->attributes[row * ScreenColumns + column];
    }
};

TEST_F(DrawingTest, FillRectangleStopsShortOfTheLastRowAndColumn) {
    struct Case {
        const char* name;
        UINTN column, row, width, height;
        Picture expected;
    };
    // On 12 by 6 cells the last column that can be filled is 10 and the last row is 4. Column 8
    // with width 4 thus fills 8, 9 and 10, and the overflowing sizes at column 9, row 4 leave two
    // cells.
    const Case cases[] = {
        {"inside the screen",
         2,
         1,
         3,
         2,
         {"............", "..###.......", "..###.......", "............", "............",
          "............"}},
        {"down to the bottom: the last row stays",
         0,
         3,
         2,
         3,
         {"............", "............", "............", "##..........", "##..........",
          "............"}},
        {"out to the right edge: the last column stays",
         8,
         0,
         4,
         1,
         {"........###.", "............", "............", "............", "............",
          "............"}},
        {"sizes that overflow are cut like any other",
         9,
         4,
         HUGE_SIZE,
         HUGE_SIZE,
         {"............", "............", "............", "............", ".........##.",
          "............"}},
        {"nothing on the last row",
         0,
         5,
         4,
         1,
         {"............", "............", "............", "............", "............",
          "............"}},
        {"a row below the screen",
         0,
         6,
         4,
         1,
         {"............", "............", "............", "............", "............",
          "............"}},
        {"a column past the screen",
         12,
         0,
         4,
         1,
         {"............", "............", "............", "............", "............",
          "............"}},
        {"no width",
         3,
         1,
         0,
         2,
         {"............", "............", "............", "............", "............",
          "............"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one screen, so the previous fill has to be wiped first.
        ClearScreenBuffer(BACKGROUND);
        FillRectangle(c.column, c.row, c.width, c.height, FILL);
        EXPECT_EQ(Screen(), c.expected);
    }
}

TEST_F(DrawingTest, OutlineKeepsTheAttributesOfTheCellsItDrawsOn) {
    // The fill covers columns 1 to 3 of row 1, inside the box, so column 4 stays '.' next to the
    // right border in column 5.
    FillRectangle(1, 1, 3, 1, FILL);
    DrawBoxOutline(0, 0, 6, 4);
    EXPECT_EQ(Screen(), (Picture{"+----+......", "|###.|......", "|....|......", "+----+......",
                                 "............", "............"}));
    // The outline wrote characters only: every cell keeps the attribute it had.
    EXPECT_EQ(AttributeAt(0, 0), BACKGROUND);
    EXPECT_EQ(AttributeAt(0, 1), BACKGROUND);
    EXPECT_EQ(AttributeAt(1, 1), FILL);
}

TEST_F(DrawingTest, OutlinesOfTheSmallestAndOfImpossibleBoxes) {
    struct Case {
        const char* name;
        UINTN column, row, width, height;
        Picture expected;
    };
    // A border needs two columns and two rows. In the last case row 1 plus the height wraps to 0,
    // and the box must be dropped rather than drawn in part.
    const Case cases[] = {
        {"two by two is corners only",
         1,
         1,
         2,
         2,
         {"............", ".++.........", ".++.........", "............", "............",
          "............"}},
        {"one column wide has no border",
         1,
         1,
         1,
         3,
         {"............", "............", "............", "............", "............",
          "............"}},
        {"one row high has no border",
         1,
         1,
         4,
         1,
         {"............", "............", "............", "............", "............",
          "............"}},
        {"a height that wraps the address space",
         1,
         1,
         4,
         HUGE_SIZE,
         {"............", "............", "............", "............", "............",
          "............"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreenBuffer(BACKGROUND);
        DrawBoxOutline(c.column, c.row, c.width, c.height);
        EXPECT_EQ(Screen(), c.expected);
    }
}

TEST_F(DrawingTest, PanelIsAFillWithAnOptionalOutline) {
    DrawPanel(0, 0, 5, 3, FILL, FALSE);
    EXPECT_EQ(Screen(), (Picture{"#####.......", "#####.......", "#####.......", "............",
                                 "............", "............"}));
    ClearScreenBuffer(BACKGROUND);
    DrawPanel(6, 1, 5, 3, FILL, TRUE);
    EXPECT_EQ(Screen(), (Picture{"............", "......+---+.", "......|###|.", "......+---+.",
                                 "............", "............"}));
    // The picture shows only '+' here; the attribute proves that the fill reaches under the
    // border.
    EXPECT_EQ(AttributeAt(6, 1), FILL);
}

TEST_F(DrawingTest, CaptionIsFramedBySpacesCentredOnTheScreenAndFlushed) {
    struct Case {
        const char* name;
        UINTN popupWidth;
        std::u16string text;
        // The caller's text after the call, the characters of the row, and the row as the
        // console shows it (a wide glyph's second cell is part of the glyph there).
        std::u16string cut;
        std::u16string row;
        std::u16string console;
    };
    const std::u16string wide(1, WIDE);
    // Title is 5 cells wide and starts at (12 - 5) / 2 = 3; Capt is 4 wide and starts at 4. Three
    // wide glyphs need 6 cells, so a width of 4 keeps two of them.
    const Case cases[] = {
        {"fits", 8, u"Title", u"Title", u"   Title    ", u"   Title    "},
        {"wider than the pop-up is cut in place", 4, u"Caption", u"Capt", u"    Capt    ",
         u"    Capt    "},
        // In LiveScreen the second cell of a wide glyph keeps what it held.
        {"wide glyphs count two cells", 4, wide + wide + wide, wide + wide,
         u"    " + wide + u" " + wide + u"     ", u"    " + wide + wide + u"    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreenBuffer(BACKGROUND);
        // Asks for all 12 columns, but the last stays unfilled, which is why column 11 is expected
        // to have BACKGROUND below.
        FillRectangle(0, 2, 12, 1, FILL);
        // DrawCaption shortens the text in its own buffer, so it gets a writable copy of the
        // case's text.
        std::vector<CHAR16> text = ToChar16(c.text);
        DrawCaption(c.popupWidth, text.data(), 2);
        EXPECT_EQ(FromChar16(text.data()), c.cut);
        EXPECT_EQ(LiveRow(2), c.row);
        // Only characters were placed: the attributes of the row stay as the fill left them.
        EXPECT_EQ(AttributeAt(4, 2), FILL);
        EXPECT_EQ(AttributeAt(11, 2), BACKGROUND);
        // Reads the console instead of LiveScreen, so it passes only if the caption was flushed.
        EXPECT_EQ(firmware().console().rowText(2).substr(0, c.console.size()), c.console);
    }
}

TEST_F(DrawingTest, WithoutMemoryOutlineAndCaptionDrawNothing) {
    firmware().failAllocationsAfter(0);
    DrawBoxOutline(0, 0, 6, 4);
    std::vector<CHAR16> text = ToChar16(u"Title");
    DrawCaption(8, text.data(), 2);
    firmware().failAllocationsAfter(-1);
    // The outline would cover rows 0 to 3 and the caption row 2, so a blank picture covers both
    // calls.
    EXPECT_EQ(Screen(), (Picture{"............", "............", "............", "............",
                                 "............", "............"}));
}

TEST_F(DrawingTest, NullCaptionDrawsNothing) {
    DrawCaption(8, nullptr, 2);
    EXPECT_EQ(Screen()[2], "............");
}

} // namespace
