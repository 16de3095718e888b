// The grid form of a text screen: written and read back, compared cell by cell with a readable
// difference, and malformed grids refused.
#include "sim/ScreenGrid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The low digit of an attribute is the foreground and the high digit the background: 0x1F is f on
// 1. The rows are six and four cells long, so a grid need not be rectangular.
const sim::ScreenGrid GRID = {{u"Main  ", u"\u2500ok "},
                              {{0x1F, 0x1F, 0x1F, 0x1F, 0x07, 0x07}, {0x70, 0x0E, 0x0E, 0x07}}};

TEST(ScreenGridTest, AGridReadsBackAsWritten) {
    // Each row becomes three lines: characters, foregrounds, backgrounds. The second row's 70 0E
    // 0E 07 is thus split into 0ee7 and 7000.
    std::string text = sim::FormatScreenGrid(GRID, true);
    EXPECT_EQ(text, "Main  \nffff77\n111100\n\u2500ok \n0ee7\n7000\n");
    std::string message;
    std::optional<sim::ScreenGrid> read = sim::ParseScreenGrid(text, &message);
    ASSERT_TRUE(read.has_value()) << message;
    EXPECT_EQ(sim::CompareScreenGrids(GRID, *read), "");
    // An editor that takes the trailing blanks leaves the grid as it was.
    read = sim::ParseScreenGrid("Main\nffff77\n111100\n\u2500ok\n0ee7\n7000\n", &message);
    // The colour lines give the row its width: "Main" with six colour digits is filled up to six
    // cells with blanks.
    ASSERT_TRUE(read.has_value()) << message;
    EXPECT_EQ(sim::CompareScreenGrids(GRID, *read), "");
}

TEST(ScreenGridTest, TheDifferenceNamesEveryDifferingCell) {
    sim::ScreenGrid changed = GRID;
    changed.rows[0][1] = u'A';
    // Going from 0x07 to 0x17 changes only the background of a blank, so a cell must count as
    // different even when its character is the same.
    changed.attributes[1][3] = 0x17;
    EXPECT_EQ(sim::CompareScreenGrids(GRID, changed),
              "row 0, 1 cell(s) differ (character fg/bg, expected -> actual):\n"
              "  expected \"Main  \"\n"
              "  actual   \"MAin  \"\n"
              "  column 1: 'a' f/1 -> 'A' f/1\n"
              "row 1, 1 cell(s) differ (character fg/bg, expected -> actual):\n"
              "  expected \"\u2500ok \"\n"
              "  actual   \"\u2500ok \"\n"
              "  column 3: ' ' 7/0 -> ' ' 7/1\n");
    sim::ScreenGrid shorter = GRID;
    shorter.rows.pop_back();
    shorter.attributes.pop_back();
    std::string difference = sim::CompareScreenGrids(GRID, shorter);
    EXPECT_EQ(difference.find("the screen has 1 rows, not 2\n"), 0u) << difference;
    // The cells of a missing row are still listed, each against "none", after the line about the
    // row count.
    EXPECT_NE(difference.find("column 0: '\u2500' 0/7 -> none"), std::string::npos) << difference;
}

TEST(ScreenGridTest, MalformedGridsAreRefused) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each text breaks one rule: two lines instead of three, the digit g, three backgrounds for
    // four foregrounds, six characters for four colours, and a UTF-8 lead byte without its
    // continuation.
    const Case CASES[] = {
        {"Main\nffff\n", "not three per row"},
        {"Main\nfffg\n1111\n", "hex colour digits"},
        {"Main\nffff\n111\n", "of one length"},
        {"Mainly\nffff\n1111\n", "more characters than colours"},
        {"\xC3\nf\n1\n", "not UTF-8"},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.text);
        std::string message;
        EXPECT_FALSE(sim::ParseScreenGrid(row.text, &message).has_value());
        EXPECT_NE(message.find(row.message), std::string::npos) << message;
    }
}

} // namespace
