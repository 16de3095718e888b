/*
 * Drives the host's simulated text console through its EFI text output protocol and checks the
 * result through the console's own accessors. Tests call the protocol's function pointers as
 * firmware code would, then compare statuses, screen rows, cell attributes and the cursor kept in
 * the mode record. The fixture builds a new console for each test, so no state passes between
 * them. The last tests cover the host-side extras: the call record, injected failures, wide glyphs
 * and bounds checks on reads.
 */
#include "platform/host/TextConsole.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using host::ConsoleCallKind;
using host::TextConsole;
using host::TextMode;
using Lines = std::vector<std::string>;

// A console small enough that wrapping and scrolling show in a few characters.
class SmallConsoleTest : public ::testing::Test {
protected:
    // Mode 0 is 5 columns by 3 rows and mode 1 is 8 by 2, so 2 is the first mode number refused.
    TextConsole console{{{5, 3}, {8, 2}}};
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.protocol();

    // Writes 14 characters into 15 cells, which leaves the cursor at column 4, row 2. One more
    // character would fill the bottom-right cell and scroll the first row away.
    void Fill() {
        out->SetCursorPosition(out, 0, 0);
        out->OutputString(out, u"aaaaabbbbbcccc");
    }
};

TEST(TextConsoleModesTest, QueryModeAnswersEachModeAndRefusesTheRest) {
    struct Case {
        std::vector<TextMode> modes;
        int32_t maxMode; // -1: the number of modes given
        UINTN number;
        EFI_STATUS status;
        UINTN columns;
        UINTN rows;
    };
    // A 0x0 mode is a hole: it is refused, but mode 2 behind it keeps its number. MaxMode and the
    // list can disagree both ways: with MaxMode 5 over two modes, mode 3 is in range but has no
    // size; with MaxMode 1, mode 1 has a size but is out of range. The largest UINTN would become
    // -1 if it were narrowed to a signed 32-bit number before the comparison.
    const Case cases[] = {
        {{{80, 25}, {80, 50}, {100, 31}}, -1, 0, EFI_SUCCESS, 80, 25},
        {{{80, 25}, {80, 50}, {100, 31}}, -1, 2, EFI_SUCCESS, 100, 31},
        {{{80, 25}, {80, 50}, {100, 31}}, -1, 3, EFI_UNSUPPORTED, 0, 0},
        {{{80, 25}, {0, 0}, {100, 31}}, -1, 1, EFI_UNSUPPORTED, 0, 0},
        {{{80, 25}, {0, 0}, {100, 31}}, -1, 2, EFI_SUCCESS, 100, 31},
        {{{80, 25}, {100, 31}}, 5, 3, EFI_UNSUPPORTED, 0, 0},
        {{{80, 25}, {100, 31}}, 1, 1, EFI_UNSUPPORTED, 0, 0},
        {{{80, 25}}, 0, 0, EFI_UNSUPPORTED, 0, 0},
        {{{80, 25}}, -1, ~UINTN{0}, EFI_UNSUPPORTED, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << row.number << " of " << row.modes.size()
                                          << ", MaxMode " << row.maxMode);
        TextConsole console(row.modes);
        if (row.maxMode >= 0) {
            console.setMaxMode(row.maxMode);
        }
        EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.protocol();
        UINTN columns = 0;
        UINTN rows = 0;
        EXPECT_EQ(out->QueryMode(out, row.number, &columns, &rows), row.status);
        EXPECT_EQ(columns, row.columns);
        EXPECT_EQ(rows, row.rows);
        EXPECT_EQ(out->SetMode(out, row.number), row.status);
    }
}

TEST(TextConsoleModesTest, StartsInModeZeroWithTheDefaultModes) {
    TextConsole console;
    EXPECT_EQ(console.mode().MaxMode, 3);
    EXPECT_EQ(console.mode().Mode, 0);
    EXPECT_EQ(console.columns(), 80u);
    EXPECT_EQ(console.rows(), 25u);
    EXPECT_EQ(console.mode().Attribute, host::CONSOLE_DEFAULT_ATTRIBUTE);
    // The protocol points at the very record that mode() returns, so both views show the same
    // cursor and attribute.
    EXPECT_EQ(console.protocol()->Mode, &console.mode());
}

TEST(TextConsoleModesTest, RejectsAConsoleWithoutAUsableModeZero) {
    EXPECT_THROW(TextConsole({}), std::invalid_argument);
    EXPECT_THROW(TextConsole({{0, 25}, {80, 25}}), std::invalid_argument);
}

// Column 2 after "ab" shows that the text was already placed when the observer ran. Column 9 is
// outside the 5 columns, so the second call fails and the cursor is still at 2.
TEST_F(SmallConsoleTest, TheObserverSeesEachCallAfterItActedWithItsStatus) {
    std::vector<std::string> seen;
    console.setCallObserver([&](const host::ConsoleCall& call) {
        // The call has acted by the time the observer hears of it.
        seen.push_back(host::RenderCall(call) + " " + std::to_string(console.mode().CursorColumn) +
                       (EFI_ERROR(call.status) ? " failed" : ""));
    });
    out->OutputString(out, u"ab");
    out->SetCursorPosition(out, 9, 0);
    EXPECT_EQ(seen, (Lines{"OutputString(\"ab\") 2", "SetCursorPosition(9, 0) 2 failed"}));
}

// The attribute is changed first so that the cleared cells can be told from default ones. Cell (7,
// 1) is the last of the 8x2 mode and does not exist in the 5x3 one, so its attribute comes from
// the new grid.
TEST_F(SmallConsoleTest, SetModeResizesAndClearsInTheCurrentAttribute) {
    Fill();
    out->SetAttribute(out, 0x1E);
    ASSERT_EQ(out->SetMode(out, 1), EFI_SUCCESS);
    EXPECT_EQ(console.mode().Mode, 1);
    EXPECT_EQ(console.columns(), 8u);
    EXPECT_EQ(console.rows(), 2u);
    EXPECT_EQ(console.screenLines(), (Lines{"", ""}));
    EXPECT_EQ(console.attributeAt(7, 1), 0x1E);
    EXPECT_EQ(console.mode().CursorColumn, 0);
    EXPECT_EQ(console.mode().CursorRow, 0);
}

TEST_F(SmallConsoleTest, ARefusedModeChangesNothing) {
    Fill();
    EXPECT_EQ(out->SetMode(out, 2), EFI_UNSUPPORTED);
    EXPECT_EQ(console.mode().Mode, 0);
    EXPECT_EQ(console.screenLines(), (Lines{"aaaaa", "bbbbb", "cccc"}));
    EXPECT_EQ(console.mode().CursorColumn, 4);
    EXPECT_EQ(console.mode().CursorRow, 2);
}

TEST_F(SmallConsoleTest, OutputStringPlacesTextAsAConsoleDoes) {
    struct Case {
        const char* what;
        UINTN column;
        UINTN row;
        const char16_t* text;
        EFI_STATUS status;
        Lines screen;
        int32_t cursorColumn;
        int32_t cursorRow;
    };
    // The cursor moves on as soon as a row's last cell is written, not when the next character
    // comes. So "abcde" at (0, 2) fills (4, 2), the cursor leaves the bottom row, and the scroll
    // puts the text on row 1 with the cursor at (0, 2). "wxyz" at (3, 2) puts w and x in columns 3
    // and 4, scrolls, then writes y and z on the new bottom row.
    const Case cases[] = {
        {"writes at the cursor", 1, 1, u"xy", EFI_SUCCESS, {"", " xy", ""}, 3, 1},
        {"wraps at the row's end", 3, 0, u"wxyz", EFI_SUCCESS, {"   wx", "yz", ""}, 2, 1},
        {"the last cell of a row moves the cursor on",
         0,
         0,
         u"abcde",
         EFI_SUCCESS,
         {"abcde", "", ""},
         0,
         1},
        {"all but the bottom-right cell does not scroll",
         0,
         2,
         u"abcd",
         EFI_SUCCESS,
         {"", "", "abcd"},
         4,
         2},
        {"the bottom-right cell scrolls", 0, 2, u"abcde", EFI_SUCCESS, {"", "abcde", ""}, 0, 2},
        {"wrapping past the bottom scrolls", 3, 2, u"wxyz", EFI_SUCCESS, {"", "   wx", "yz"}, 2, 2},
        {"CR returns to column 0", 2, 1, u"ab\rc", EFI_SUCCESS, {"", "c ab", ""}, 1, 1},
        {"LF keeps the column", 1, 0, u"a\nb", EFI_SUCCESS, {" a", "  b", ""}, 3, 1},
        {"LF on the bottom row scrolls", 0, 2, u"a\r\nb", EFI_SUCCESS, {"", "a", "b"}, 1, 2},
        {"backspace steps left", 0, 1, u"ab\bc", EFI_SUCCESS, {"", "ac", ""}, 2, 1},
        {"backspace stops at column 0", 0, 1, u"\b\ba", EFI_SUCCESS, {"", "a", ""}, 1, 1},
        {"width markers take no cell",
         0,
         0,
         u"a\xFFF1"
         u"b\xFFF0"
         u"c",
         EFI_SUCCESS,
         {"abc", "", ""},
         3,
         0},
        {"a control character is skipped with a warning",
         0,
         0,
         u"a\x01"
         u"b",
         EFI_WARN_UNKNOWN_GLYPH,
         {"ab", "", ""},
         2,
         0},
        {"box characters are glyphs",
         0,
         0,
         u"\x2554\x2550",
         EFI_SUCCESS,
         {"\xE2\x95\x94\xE2\x95\x90", "", ""},
         2,
         0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        out->ClearScreen(out);
        ASSERT_EQ(out->SetCursorPosition(out, row.column, row.row), EFI_SUCCESS);
        EXPECT_EQ(out->OutputString(out, row.text), row.status);
        EXPECT_EQ(console.screenLines(), row.screen);
        EXPECT_EQ(console.mode().CursorColumn, row.cursorColumn);
        EXPECT_EQ(console.mode().CursorRow, row.cursorRow);
    }
}

TEST_F(SmallConsoleTest, ScrollingMovesAttributesAndBlanksTheNewRowInTheCurrentOne) {
    out->SetAttribute(out, 0x1F);
    out->OutputString(out, u"ab");
    out->SetCursorPosition(out, 0, 2);
    out->SetAttribute(out, 0x4E);
    // A line feed on the bottom row scrolls without drawing a glyph. The row with "ab" leaves at
    // the top, the untouched row 1 becomes row 0 with the default attribute, and the new row 2 is
    // blank in 0x4E.
    out->OutputString(out, u"\n");
    EXPECT_EQ(console.screenLines(), (Lines{"", "", ""}));
    EXPECT_EQ(console.attributeAt(0, 0), host::CONSOLE_DEFAULT_ATTRIBUTE);
    EXPECT_EQ(console.attributeAt(0, 2), 0x4E);
    out->SetCursorPosition(out, 0, 0);
    out->OutputString(out, u"cd");
    out->SetCursorPosition(out, 4, 2);
    // This fills the bottom-right cell and scrolls once more: "cd" is lost from row 0, and the e
    // written at (4, 2) is read back at (4, 1).
    out->OutputString(out, u"e");
    EXPECT_EQ(console.screenLines(), (Lines{"", "    e", ""}));
    EXPECT_EQ(console.attributeAt(4, 1), 0x4E);
    EXPECT_EQ(console.attributeAt(0, 2), 0x4E);
}

// SetAttribute does not repaint: cells 0 and 1 keep 0x0F after the change to 0x71, and cell 3,
// where nothing was written, still has the default.
TEST_F(SmallConsoleTest, TextTakesTheAttributeSetBeforeIt) {
    out->SetAttribute(out, 0x0F);
    out->OutputString(out, u"ab");
    out->SetAttribute(out, 0x71);
    out->OutputString(out, u"c");
    EXPECT_EQ(console.attributeAt(0, 0), 0x0F);
    EXPECT_EQ(console.attributeAt(1, 0), 0x0F);
    EXPECT_EQ(console.attributeAt(2, 0), 0x71);
    EXPECT_EQ(console.attributeAt(3, 0), host::CONSOLE_DEFAULT_ATTRIBUTE);
    EXPECT_EQ(console.mode().Attribute, 0x71);
}

TEST_F(SmallConsoleTest, AttributesBeyondSevenBitsAreRefused) {
    out->SetAttribute(out, 0x17);
    EXPECT_EQ(out->SetAttribute(out, 0x80), EFI_UNSUPPORTED);
    // The low byte of 0x17F is 0x7F, a valid attribute, so the range check must see the whole
    // value before it is cut to a byte.
    EXPECT_EQ(out->SetAttribute(out, 0x17F), EFI_UNSUPPORTED);
    EXPECT_EQ(console.mode().Attribute, 0x17);
    EXPECT_EQ(out->SetAttribute(out, 0x7F), EFI_SUCCESS);
}

TEST_F(SmallConsoleTest, ClearScreenFillsWithSpacesInTheAttributeAndHomesTheCursor) {
    Fill();
    out->SetAttribute(out, 0x30);
    ASSERT_EQ(out->ClearScreen(out), EFI_SUCCESS);
    for (uint32_t row = 0; row < console.rows(); row++) {
        // rowText keeps trailing spaces, which screenLines drops, so the five spaces show that the
        // cells really hold spaces.
        EXPECT_EQ(console.rowText(row), u"     ");
        for (uint32_t column = 0; column < console.columns(); column++) {
            EXPECT_EQ(console.attributeAt(column, row), 0x30) << column << "," << row;
        }
    }
    EXPECT_EQ(console.mode().CursorColumn, 0);
    EXPECT_EQ(console.mode().CursorRow, 0);
}

TEST_F(SmallConsoleTest, SetCursorPositionRefusesCellsOutsideTheMode) {
    struct Case {
        UINTN column;
        UINTN row;
        EFI_STATUS status;
    };
    const Case cases[] = {
        {0, 0, EFI_SUCCESS},
        {4, 2, EFI_SUCCESS},
        {5, 0, EFI_UNSUPPORTED},
        {0, 3, EFI_UNSUPPORTED},
        {~UINTN{0}, 0, EFI_UNSUPPORTED},
    };
    // No case asks for (2, 1), so a refused call shows by leaving the cursor there. The loop parks
    // it again after each case, so that an accepted position does not carry over.
    out->SetCursorPosition(out, 2, 1);
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << row.column << "," << row.row);
        EFI_STATUS status = out->SetCursorPosition(out, row.column, row.row);
        EXPECT_EQ(status, row.status);
        UINTN expectedColumn = status == EFI_SUCCESS ? row.column : 2;
        UINTN expectedRow = status == EFI_SUCCESS ? row.row : 1;
        EXPECT_EQ(static_cast<UINTN>(console.mode().CursorColumn), expectedColumn);
        EXPECT_EQ(static_cast<UINTN>(console.mode().CursorRow), expectedRow);
        out->SetCursorPosition(out, 2, 1);
    }
}

TEST_F(SmallConsoleTest, ResetReturnsToModeZeroAndTheDefaultAttribute) {
    out->SetMode(out, 1);
    out->SetAttribute(out, 0x4F);
    out->OutputString(out, u"abc");
    ASSERT_EQ(out->Reset(out, FALSE), EFI_SUCCESS);
    EXPECT_EQ(console.mode().Mode, 0);
    EXPECT_EQ(console.mode().Attribute, host::CONSOLE_DEFAULT_ATTRIBUTE);
    EXPECT_EQ(console.screenLines(), (Lines{"", "", ""}));
    EXPECT_EQ(console.attributeAt(0, 0), host::CONSOLE_DEFAULT_ATTRIBUTE);
    EXPECT_EQ(console.mode().CursorColumn, 0);
}

TEST_F(SmallConsoleTest, EnableCursorSetsTheModeFlag) {
    EXPECT_EQ(console.mode().CursorVisible, TRUE);
    EXPECT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
    EXPECT_EQ(console.mode().CursorVisible, FALSE);
    EXPECT_EQ(out->EnableCursor(out, TRUE), EFI_SUCCESS);
    EXPECT_EQ(console.mode().CursorVisible, TRUE);
}

// Control characters that move the cursor pass; tab and escape are refused. OutputString is more
// lenient: given 0x01 it skips the character with a warning and writes what follows.
TEST_F(SmallConsoleTest, TestStringAcceptsGlyphsAndTheThreeControlCharacters) {
    struct Case {
        const char16_t* text;
        EFI_STATUS status;
    };
    const Case cases[] = {
        {u"abc", EFI_SUCCESS}, {u"\r\n\b", EFI_SUCCESS},    {u"\x2500\xFFF1", EFI_SUCCESS},
        {u"", EFI_SUCCESS},    {u"a\x1B", EFI_UNSUPPORTED}, {u"\t", EFI_UNSUPPORTED},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(host::RenderCall({ConsoleCallKind::TestString, 0, 0, row.text, EFI_SUCCESS}));
        EXPECT_EQ(out->TestString(out, row.text), row.status);
    }
    EXPECT_EQ(console.screenLines(), (Lines{"", "", ""}));
}

TEST_F(SmallConsoleTest, NullArgumentsAreInvalid) {
    UINTN columns = 0;
    EXPECT_EQ(out->OutputString(out, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(out->TestString(out, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(out->QueryMode(out, 0, &columns, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(out->QueryMode(out, 0, nullptr, &columns), EFI_INVALID_PARAMETER);
}

TEST_F(SmallConsoleTest, EveryCallIsRecordedInOrderWithItsArguments) {
    UINTN columns = 0;
    UINTN rows = 0;
    out->Reset(out, TRUE);
    out->QueryMode(out, 1, &columns, &rows);
    out->SetMode(out, 7);
    out->EnableCursor(out, FALSE);
    out->SetAttribute(out, 0x0F);
    out->ClearScreen(out);
    out->SetCursorPosition(out, 2, 1);
    out->OutputString(out, u"a\"b\\\x2550\r\n");
    out->TestString(out, u"x");
    EXPECT_EQ(console.callTexts(), (Lines{
                                       "Reset(TRUE)",
                                       "QueryMode(1)",
                                       "SetMode(7)",
                                       "EnableCursor(FALSE)",
                                       "SetAttribute(0x0F)",
                                       "ClearScreen()",
                                       "SetCursorPosition(2, 1)",
                                       "OutputString(\"a\\\"b\\\\\\u2550\\u000D\\u000A\")",
                                       "TestString(\"x\")",
                                   }));
    EXPECT_EQ(console.calls()[2].status, EFI_UNSUPPORTED);
    EXPECT_EQ(console.calls()[7].text, u"a\"b\\\x2550\r\n");
    console.clearCalls();
    EXPECT_TRUE(console.calls().empty());
}

TEST_F(SmallConsoleTest, AFailedCallIsRecordedAndChangesNothing) {
    // Calls of this kind now return the given status instead of acting: mode 1 exists and would
    // otherwise be accepted. Other kinds still work, as SetAttribute shows.
    console.failCalls(ConsoleCallKind::SetMode, EFI_DEVICE_ERROR);
    EXPECT_EQ(out->SetMode(out, 1), EFI_DEVICE_ERROR);
    EXPECT_EQ(console.mode().Mode, 0);
    EXPECT_EQ(out->SetAttribute(out, 0x1F), EFI_SUCCESS);
    ASSERT_EQ(console.calls().size(), 2u);
    EXPECT_EQ(console.calls()[0].status, EFI_DEVICE_ERROR);
    EXPECT_EQ(console.calls()[1].status, EFI_SUCCESS);
}

TEST_F(SmallConsoleTest, ACallFilterCanFailOneCallByItsArguments) {
    // The filter decides before a call acts. EFI_SUCCESS lets it go ahead; the error becomes its
    // status and the call has no effect, so "ok" starts at column 0 as if "no" had not been sent.
    console.setCallFilter([](const host::ConsoleCall& call) {
        bool failing = call.kind == ConsoleCallKind::OutputString && call.text == u"no";
        return failing ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    });
    EXPECT_EQ(out->OutputString(out, u"no"), EFI_DEVICE_ERROR);
    EXPECT_EQ(out->OutputString(out, u"ok"), EFI_SUCCESS);
    EXPECT_EQ(console.screenLines(), (Lines{"ok", "", ""}));
    console.setCallFilter(nullptr);
    EXPECT_EQ(out->OutputString(out, u"no"), EFI_SUCCESS);
}

TEST_F(SmallConsoleTest, AWideGlyphTakesTwoCells) {
    console.setWideRule([](char16_t character) { return character >= 0x4E00; });
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \x4E2D escape; the same holds for the c further down.
    out->OutputString(out, u"a\x4E2D"
                           u"b");
    EXPECT_EQ(console.charAt(1, 0), u'\x4E2D');
    // The glyph is stored in its first cell and a zero fills the second. rowText leaves the zero
    // out, so 5 cells read back as 4 characters: a, the glyph, b and a space.
    EXPECT_EQ(console.charAt(2, 0), u'\0');
    EXPECT_EQ(console.charAt(3, 0), u'b');
    EXPECT_EQ(console.rowText(0), u"a\x4E2D"
                                  u"b ");
    EXPECT_EQ(console.mode().CursorColumn, 4);
    // In the last column there is no room for the second half.
    out->SetCursorPosition(out, 4, 1);
    // The glyph takes the one cell left instead of moving down whole. The row is then full, so c
    // goes to column 0 of row 2.
    out->OutputString(out, u"\x4E2D"
                           u"c");
    EXPECT_EQ(console.charAt(4, 1), u'\x4E2D');
    EXPECT_EQ(console.charAt(0, 2), u'c');
}

// These accessors throw where the protocol would answer with a status, so a wrong index in a test
// cannot pass for a blank cell.
TEST_F(SmallConsoleTest, CellsOutsideTheModeCannotBeRead) {
    EXPECT_THROW(console.charAt(5, 0), std::out_of_range);
    EXPECT_THROW(console.attributeAt(0, 3), std::out_of_range);
    EXPECT_THROW(console.rowText(3), std::out_of_range);
}

} // namespace
