/*
 * Checks how message lines are placed on the screen before and after the message area is shown.
 * Lines are first collected from row 0 of LiveScreen without reaching the console; showing the
 * area moves them to its row, and from then on each line is flushed as it is written. The tests
 * follow this through MessageAreaTop, MessageAreaNextRow and the calls the text console records.
 * They use a screen of 100 columns and 31 rows, so row 30 is the last.
 */
#include "console/MessageArea.h"

#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT8 PLAIN = 0x0F;

class MessageAreaTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        UseFakeHii();
        ASSERT_EQ(InitScreenBuffer(PLAIN), EFI_SUCCESS);
        // Brings the console level with LiveScreen before the record is cleared, so that a test
        // sees only the rows it changed itself.
        FlushScreenRows(0, ScreenRows - 1);
        console().clearCalls();
    }

    host::TextConsole& console() { return firmware().console(); }

    static void Write(const std::u16string& text, BOOLEAN advance = TRUE) {
        // The line is copied into a writable buffer because MessageAreaWriteLine may shorten it in
        // place.
        std::vector<CHAR16> line = ToChar16(text);
        EXPECT_EQ(MessageAreaWriteLine(line.data(), advance), EFI_SUCCESS);
    }

    // The text at the start of a row of LiveScreen, without the trailing spaces.
    static std::u16string Line(UINTN row) {
        std::u16string text = LiveRow(row);
        // On a blank row nothing is found and npos + 1 wraps to 0, which gives an empty text.
        return text.substr(0, text.find_last_not_of(u' ') + 1);
    }

    // The rows the console was sent, in order.
    std::vector<UINTN> FlushedRows() {
        std::vector<UINTN> rows;
        for (const host::ConsoleCall& call : console().calls()) {
            // Each row sent is recognised by the cursor move to it, whose second value is the row.
            if (call.kind == host::ConsoleCallKind::SetCursorPosition) {
                rows.push_back(call.second);
            }
        }
        return rows;
    }
};

TEST_F(MessageAreaTest, LinesBeforeTheAreaIsShownCollectFromTheTopUnflushed) {
    Write(u"first");
    Write(u"second");
    EXPECT_EQ(Line(0), u"first");
    EXPECT_EQ(Line(1), u"second");
    EXPECT_EQ(MessageAreaNextRow, 2u);
    EXPECT_TRUE(console().calls().empty());
}

TEST_F(MessageAreaTest, ShowMovesTheLinesToTheirRowAndFlushesThem) {
    Write(u"first");
    Write(u"second");
    MessageAreaShow(20);
    EXPECT_EQ(MessageAreaTop, 20u);
    EXPECT_EQ(MessageAreaNextRow, 22u);
    EXPECT_EQ(Line(20), u"first");
    EXPECT_EQ(Line(21), u"second");
    EXPECT_EQ(Line(0), u"first") << "the rows the lines came from are left as they are";
    EXPECT_EQ(FlushedRows(), (std::vector<UINTN>{20, 21}));
    EXPECT_EQ(console().rowText(21).substr(0, 6), u"second");

    // Shown, each line reaches the console as it is written.
    console().clearCalls();
    Write(u"third");
    EXPECT_EQ(Line(22), u"third");
    EXPECT_EQ(FlushedRows(), (std::vector<UINTN>{22}));
    EXPECT_EQ(MessageAreaNextRow, 23u);
}

TEST_F(MessageAreaTest, ShowKeepsOnlyTheLinesThatFitBelowItsRow) {
    for (int i = 0; i < 5; i++) {
        Write(u"line " + std::u16string(1, char16_t(u'0' + i)));
    }
    // Rows 28 to 30 hold three lines, so of the five collected the last three are kept. The next
    // row is then 31, one past the screen, which marks a full area.
    MessageAreaShow(28);
    EXPECT_EQ(MessageAreaTop, 28u);
    EXPECT_EQ(MessageAreaNextRow, 31u);
    EXPECT_EQ(Line(28), u"line 2");
    EXPECT_EQ(Line(29), u"line 3");
    EXPECT_EQ(Line(30), u"line 4");
}

TEST_F(MessageAreaTest, ShowIsPlacedOnceAndLaterOnlyFlushes) {
    Write(u"first");
    MessageAreaShow(10);
    console().clearCalls();
    MessageAreaShow(3);
    EXPECT_EQ(MessageAreaTop, 10u);
    EXPECT_EQ(MessageAreaShown, 1);
    EXPECT_TRUE(FlushedRows().empty()) << "nothing changed since the last flush";
    // Once the area is placed the row argument is ignored, even one beyond the screen.
    MessageAreaShow(ScreenRows + 5);
    EXPECT_EQ(MessageAreaTop, 10u);
}

TEST_F(MessageAreaTest, AFullAreaDropsItsFirstLineToWriteTheNext) {
    MessageAreaShow(28);
    Write(u"a");
    Write(u"b");
    Write(u"c");
    ASSERT_EQ(MessageAreaNextRow, ScreenRows);
    console().clearCalls();
    // With no row left, "b" and "c" move up one and "d" takes row 30. All three rows change, so
    // all three are flushed.
    Write(u"d");
    EXPECT_EQ(Line(28), u"b");
    EXPECT_EQ(Line(29), u"c");
    EXPECT_EQ(Line(30), u"d");
    EXPECT_EQ(MessageAreaNextRow, ScreenRows);
    EXPECT_EQ(FlushedRows(), (std::vector<UINTN>{28, 29, 30}));
}

TEST_F(MessageAreaTest, ALineWithoutAdvanceIsOverwrittenByTheNext) {
    MessageAreaShow(5);
    Write(u"Loading 10%", FALSE);
    EXPECT_EQ(Line(5), u"Loading 10%");
    // The new text is shorter than the old one, so without blanking the row the end of "Loading
    // 10%" would remain.
    Write(u"Done", TRUE);
    EXPECT_EQ(Line(5), u"Done") << "the row's characters are blanked before the new line";
    EXPECT_EQ(MessageAreaNextRow, 6u);
}

// On a full area a status line has no row of its own either, so it scrolls like any other line
// rather than landing below the screen; the next line then replaces it.
TEST_F(MessageAreaTest, AStatusLineOnAFullAreaScrollsInsteadOfLeavingTheScreen) {
    MessageAreaShow(29);
    Write(u"a");
    Write(u"b");
    Write(u"status", FALSE);
    EXPECT_EQ(Line(29), u"b");
    EXPECT_EQ(Line(30), u"status");
    // The scroll freed row 30 and the status line did not advance past it, so the next row falls
    // from 31 to 30 and "c" can be written without another scroll.
    EXPECT_EQ(MessageAreaNextRow, 30u);
    Write(u"c");
    EXPECT_EQ(Line(30), u"c");
    EXPECT_EQ(MessageAreaNextRow, 31u);
}

TEST_F(MessageAreaTest, ALineIsCutInPlaceToTheScreenWidthAndKeepsTheRowsAttributes) {
    // The first cell of row 3. Only this cell gets another attribute, so the checks on cells 300
    // and 301 show that writing a line changes characters alone.
    LiveScreen->attributes[3 * 100] = 0x1F;
    // Both globals are set directly so that the line lands on row 3 without three others before
    // it.
    MessageAreaNextRow = 3;
    MessageAreaTop = 3;
    std::vector<CHAR16> line = ToChar16(std::u16string(120, u'x'));
    EXPECT_EQ(MessageAreaWriteLine(line.data(), TRUE), EFI_SUCCESS);
    // The caller's own buffer is cut from 120 characters to 100.
    EXPECT_EQ(FromChar16(line.data()), std::u16string(100, u'x'));
    EXPECT_EQ(Line(3), std::u16string(100, u'x'));
    EXPECT_EQ(Line(4), u"") << "the cut line did not run on";
    EXPECT_EQ(LiveScreen->attributes[300], 0x1F);
    EXPECT_EQ(LiveScreen->attributes[301], PLAIN);
}

} // namespace
