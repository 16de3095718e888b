/*
 * Checks a screen layer that keeps two buffers, against a console that records its calls. Drawing
 * changes LiveScreen; a flush compares it with ShownScreen, sends the rows that differ and records
 * them as shown. The fixture sets up a 100 by 31 screen and forgets the calls this took. Tests
 * then edit LiveScreen, flush and compare the recorded calls as text, so their order and splitting
 * count too. ScreenRows and ScreenColumns are shared globals that fix the row stride, so a test
 * that changes them does so before it writes cells.
 */
#include "console/ScreenBuffer.h"

#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// SetUp adds this character to the fake HII's wide set, so the code under test counts it as two
// cells.
constexpr char16_t WIDE = 0x4E2D;
constexpr UINT8 WHITE_ON_BLACK = 0x0F;
constexpr UINT8 WHITE_ON_BLUE = 0x1F;
constexpr UINT8 WHITE_ON_GREEN = 0x2F;

using Calls = std::vector<std::string>;

// The column is fixed at 0 because a changed row is sent from its left edge, even when the changed
// cell lies further right.
std::string Cursor(UINTN row) {
    return "SetCursorPosition(0, " + std::to_string(row) + ")";
}

std::string Attribute(UINT8 attribute) {
    return host::RenderCall({host::ConsoleCallKind::SetAttribute, attribute});
}

std::string Output(const std::u16string& text) {
    return host::RenderCall({host::ConsoleCallKind::OutputString, 0, 0, text});
}

std::u16string Spaces(size_t count) {
    return std::u16string(count, u' ');
}

Calls Join(std::initializer_list<Calls> parts) {
    Calls joined;
    for (const Calls& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// The calls of a row in one attribute: the cursor, the attribute, the text.
Calls PlainRow(UINTN row, const std::u16string& text, UINT8 attribute = WHITE_ON_BLACK) {
    return {Cursor(row), Attribute(attribute), Output(text)};
}

class ScreenBufferTest : public ConsoleTest {
protected:
    // InitScreenBuffer leaves ShownScreen zeroed, so the first flush of a row sends it even when
    // it is blank. Tests that want to see just their own change call Sync first.
    void SetUp() override {
        ConsoleTest::SetUp();
        UseFakeHii();
        hii.wide.insert(WIDE);
        SelectTextMode();
        ASSERT_EQ(ScreenColumns, 100u);
        ASSERT_EQ(InitScreenBuffer(WHITE_ON_BLACK), EFI_SUCCESS);
        console().clearCalls();
        MarkPool();
    }

    host::TextConsole& console() { return firmware().console(); }

    // Brings the console up to date and forgets the calls that took.
    void Sync() {
        FlushScreenRows(0, ScreenRows - 1);
        console().clearCalls();
    }

    // Writes one cell per code unit, with no clipping and no regard for glyph width. A wide
    // character therefore leaves its second cell to the caller, and the tests often put '?' there
    // to show that it is not sent.
    static void Put(UINTN column, UINTN row, const std::u16string& text,
                    UINT8 attribute = WHITE_ON_BLACK) {
        UINTN cell = row * ScreenColumns + column;
        for (char16_t character : text) {
            LiveScreen->characters[cell] = character;
            LiveScreen->attributes[cell++] = attribute;
        }
    }
};

TEST_F(ScreenBufferTest, TheRecordLaysOutSignatureAttributesAndCharacters) {
    EXPECT_EQ(LiveScreen->signature, SCREEN_SIGNATURE_LIVE);
    const UINT8* bytes = reinterpret_cast<const UINT8*>(LiveScreen);
    EXPECT_EQ(std::string(bytes, bytes + 4), "SACT");
    EXPECT_EQ(bytes[4], WHITE_ON_BLACK);
    // Four signature bytes and 3100 attribute bytes come first, one per cell of 100 by 31, so the
    // characters start at 4 + 3100 = 3104. These two bytes are one blank, low byte first.
    EXPECT_EQ(bytes[3104], u' ');
    EXPECT_EQ(bytes[3105], 0);
    for (size_t i = 0; i < sizeof(ScreenBuffer); i++) {
        ASSERT_EQ(reinterpret_cast<const UINT8*>(ShownScreen)[i], 0) << "byte " << i;
    }
}

TEST_F(ScreenBufferTest, FlushSendsOnlyWhatChangedInRunsOfOneAttribute) {
    struct Case {
        const char* name;
        std::function<void()> change;
        UINTN first;
        UINTN last;
        Calls expected;
    };
    Calls alternating = {Cursor(4)};
    for (int column = 0; column < 100; column++) {
        alternating.push_back(Attribute(column % 2 == 0 ? WHITE_ON_BLUE : WHITE_ON_GREEN));
        alternating.push_back(Output(u"x"));
    }
    // One changed cell resends its whole row, so the texts fill 100 cells, or 99 in row 30, whose
    // last cell is left out. The bounds 5 and 2 are swapped, while 31 and 0 do nothing, so the
    // first row has to be checked before the swap; otherwise that range would start at 0 and send
    // the A.
    const Case cases[] = {
        {"an unchanged screen costs no call", [] {}, 0, 30, {}},
        {"rows given the wrong way round",
         [] {
             Put(0, 2, u"A");
             Put(0, 5, u"B");
         },
         5, 2, Join({PlainRow(2, u"A" + Spaces(99)), PlainRow(5, u"B" + Spaces(99))})},
        {"a first row past the screen does nothing", [] { Put(0, 0, u"A"); }, 31, 0, {}},
        {"a last row past the screen stops at the bottom",
         [] {
             Put(0, 29, u"A");
             Put(0, 30, u"B");
         },
         29, 500, Join({PlainRow(29, u"A" + Spaces(99)), PlainRow(30, u"B" + Spaces(98))})},
        {"only the rows that differ",
         [] {
             Put(3, 8, u"x");
             Put(3, 12, u"y");
         },
         0, 30,
         Join({PlainRow(8, Spaces(3) + u"x" + Spaces(96)),
               PlainRow(12, Spaces(3) + u"y" + Spaces(96))})},
        {"one string per run of equal attributes",
         [] { Put(0, 3, u"ab", WHITE_ON_BLUE); },
         3,
         3,
         {Cursor(3), Attribute(WHITE_ON_BLUE), Output(u"ab"), Attribute(WHITE_ON_BLACK),
          Output(Spaces(98))}},
        {"an attribute change alone redraws the row",
         [] { LiveScreen->attributes[9 * 100 + 50] = WHITE_ON_BLUE; },
         9,
         9,
         {Cursor(9), Attribute(WHITE_ON_BLACK), Output(Spaces(50)), Attribute(WHITE_ON_BLUE),
          Output(u" "), Attribute(WHITE_ON_BLACK), Output(Spaces(49))}},
        {"attributes alternating every cell",
         [] {
             for (int column = 0; column < 100; column++) {
                 Put(column, 4, u"x", column % 2 == 0 ? WHITE_ON_BLUE : WHITE_ON_GREEN);
             }
         },
         4, 4, alternating},
        {"the bottom-right cell is never written", [] { Put(0, 30, std::u16string(100, u'z')); },
         30, 30, PlainRow(30, std::u16string(99, u'z'))},
        {"a wide glyph takes the next cell along",
         [] {
             // The glyph covers columns 10 and 11, so the '?' is skipped and 10 + 1 + 88 = 99 code
             // units fill 100 cells.
             Put(10, 6, std::u16string{WIDE, u'?'});
         },
         6, 6, PlainRow(6, Spaces(10) + WIDE + Spaces(88))},
        {"a wide glyph in a row's last cell ends the row", [] { Put(99, 7, std::u16string{WIDE}); },
         7, 7, PlainRow(7, Spaces(99) + WIDE)},
        {"a wide glyph before the bottom-right cell steps past it",
         [] {
             Put(98, 30, std::u16string{WIDE, u'z'});
         },
         30, 30, PlainRow(30, Spaces(98) + WIDE)},
        {"a wide glyph ends a run even when its second cell has another attribute",
         [] {
             // The glyph in column 0 also covers column 1, so neither the '?' nor its green
             // attribute reaches the console. The next run starts at column 2.
             Put(0, 1, std::u16string{WIDE}, WHITE_ON_BLUE);
             Put(1, 1, u"?", WHITE_ON_GREEN);
         },
         1,
         1,
         {Cursor(1), Attribute(WHITE_ON_BLUE), Output(std::u16string{WIDE}),
          Attribute(WHITE_ON_BLACK), Output(Spaces(98))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New buffers and a full flush give each case the same start: blank rows that are already
        // shown. Without Sync the zeroed ShownScreen would make untouched rows count as changed.
        ASSERT_EQ(InitScreenBuffer(WHITE_ON_BLACK), EFI_SUCCESS);
        Sync();
        c.change();
        FlushScreenRows(c.first, c.last);
        EXPECT_EQ(console().callTexts(), c.expected);
    }
}

TEST_F(ScreenBufferTest, TheConsoleShowsWhatLiveScreenHolds) {
    Put(0, 0, u"Main", WHITE_ON_BLUE);
    Put(10, 0, std::u16string{WIDE, u'?'} + u"ok");
    // Fills the last row to its end to check the scroll rule: a character written to the
    // bottom-right cell would move the console up one line, so the flush stops after 99.
    Put(0, 30, std::u16string(100, u'-'), WHITE_ON_GREEN);
    FlushScreenRows(0, 30);
    EXPECT_EQ(console().rowText(0), u"Main" + Spaces(6) + WIDE + u"ok" + Spaces(86));
    EXPECT_EQ(console().attributeAt(0, 0), WHITE_ON_BLUE);
    EXPECT_EQ(console().attributeAt(4, 0), WHITE_ON_BLACK);
    EXPECT_EQ(console().rowText(30), std::u16string(99, u'-') + u" ")
        << "the console did not scroll and its last cell stayed blank";
    EXPECT_EQ(console().attributeAt(98, 30), WHITE_ON_GREEN);
}

TEST_F(ScreenBufferTest, ARowFlushedTwiceWithoutAChangeIsSentOnce) {
    Sync();
    Put(0, 10, u"once");
    FlushScreenRows(10, 10);
    FlushScreenRows(10, 10);
    FlushScreenRows(0, 30);
    EXPECT_EQ(console().callTexts(), PlainRow(10, u"once" + Spaces(96)));
}

TEST_F(ScreenBufferTest, AfterInvalidatingABlankRowIsRedrawn) {
    Sync();
    // Zeroing ShownScreen makes even a blank row differ, since a blank holds a space and a nonzero
    // attribute. That forces a redraw although LiveScreen did not change.
    InvalidateShownScreen();
    for (size_t i = 0; i < sizeof(ScreenBuffer); i++) {
        ASSERT_EQ(reinterpret_cast<const UINT8*>(ShownScreen)[i], 0) << "byte " << i;
    }
    FlushScreenRows(5, 5);
    EXPECT_EQ(console().callTexts(), PlainRow(5, Spaces(100)));
}

TEST_F(ScreenBufferTest, WithoutALineBufferEveryCellIsDrawnOnItsOwn) {
    Sync();
    Put(0, 2, u"ab", WHITE_ON_BLUE);
    Put(0, 30, std::u16string{WIDE, u'z'});
    LiveScreen->characters[30 * 100 + 99] = u'!';
    // The argument is how many allocations still succeed, so 0 fails the next one and -1 lifts the
    // limit. Without a line buffer to gather a run in, the flush sends single cells.
    firmware().failAllocationsAfter(0);
    FlushScreenRows(2, 2);
    Calls expected = {Cursor(2), Attribute(WHITE_ON_BLUE), Output(u"a"), Output(u"b"),
                      Attribute(WHITE_ON_BLACK)};
    for (int i = 0; i < 98; i++) {
        expected.push_back(Output(u" "));
    }
    EXPECT_EQ(console().callTexts(), expected);

    console().clearCalls();
    FlushScreenRows(30, 30);
    Calls calls = console().callTexts();
    // One cursor call, one attribute call and 100 cells make 102, so column n is at index n + 2:
    // the z at 3 and column 99 at 101.
    ASSERT_EQ(calls.size(), 102u) << "no wide step, and the bottom-right cell is sent too";
    EXPECT_EQ(calls[2], Output(std::u16string{WIDE}));
    EXPECT_EQ(calls[3], Output(u"z"));
    EXPECT_EQ(calls[101], Output(u"!"));

    firmware().failAllocationsAfter(-1);
    console().clearCalls();
    FlushScreenRows(2, 2);
    // The cell-by-cell path does not record what it sent, so the row still counts as changed and
    // goes out again, now as a cursor call and two runs of attribute and text.
    EXPECT_EQ(console().callTexts().size(), 5u) << "ShownScreen was left as it was";
}

TEST_F(ScreenBufferTest, AShrunkScreenUsesTheNewStride) {
    // The size is set before clearing and drawing because both depend on it. Row 23 now starts at
    // cell 23 * 80 = 1840 and is the bottom row, so its column 79 is left out.
    ScreenRows = 24;
    ScreenColumns = 80;
    ClearScreenBuffer(WHITE_ON_BLACK);
    InvalidateShownScreen();
    Put(0, 23, std::u16string(80, u'#'));
    FlushScreenRows(23, 23);
    EXPECT_EQ(console().callTexts(), PlainRow(23, std::u16string(79, u'#')));
    console().clearCalls();
    FlushScreenRows(24, 24);
    EXPECT_TRUE(console().callTexts().empty());
}

TEST_F(ScreenBufferTest, ClearingSetsEveryAttributeButOnlyTheCharactersInUse) {
    for (UINTN i = 0; i < SCREEN_CELL_CAPACITY; i++) {
        LiveScreen->characters[i] = u'#';
    }
    ScreenRows = 24;
    ScreenColumns = 80;
    LiveScreen->signature = 0;
    ClearScreenBuffer(WHITE_ON_BLUE);
    EXPECT_EQ(LiveScreen->signature, SCREEN_SIGNATURE_LIVE);
    for (UINTN i = 0; i < SCREEN_CELL_CAPACITY; i++) {
        ASSERT_EQ(LiveScreen->attributes[i], WHITE_ON_BLUE) << "cell " << i;
        // The screen in use has 24 * 80 = 1920 cells. Characters from cell 1920 up to the capacity
        // keep their '#', though their attributes change.
        ASSERT_EQ(LiveScreen->characters[i], i < 24 * 80 ? u' ' : u'#') << "cell " << i;
    }
}

TEST_F(ScreenBufferTest, ClearScreenRowsTouchesOnlyThoseRows) {
    struct Case {
        UINT8 first;
        UINT8 count;
        // Cell numbers, the first inclusive and the second exclusive: rows 2 and 3 are cells 200
        // to 399, and equal bounds mean that nothing is cleared.
        UINTN clearedFrom;
        UINTN clearedTo;
    };
    // The last row asks for more rows than the buffer holds; only those inside are cleared.
    const Case cases[] = {{2, 2, 200, 400}, {0, 1, 0, 100}, {30, 200, 3000, 3100}, {5, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        for (UINTN i = 0; i < SCREEN_CELL_CAPACITY; i++) {
            LiveScreen->characters[i] = u'#';
            LiveScreen->attributes[i] = WHITE_ON_GREEN;
        }
        ClearScreenRows(c.first, c.count, WHITE_ON_BLUE);
        for (UINTN i = 0; i < SCREEN_CELL_CAPACITY; i++) {
            bool cleared = i >= c.clearedFrom && i < c.clearedTo;
            ASSERT_EQ(LiveScreen->characters[i], cleared ? u' ' : u'#') << "cell " << i;
            ASSERT_EQ(LiveScreen->attributes[i], cleared ? WHITE_ON_BLUE : WHITE_ON_GREEN)
                << "cell " << i;
        }
    }
}

TEST_F(ScreenBufferTest, ClearWholeScreenClearsTheConsoleThenRepaints) {
    Put(0, 0, u"old");
    Sync();
    ClearWholeScreen(WHITE_ON_BLUE);
    Calls calls = console().callTexts();
    ASSERT_GE(calls.size(), 3u);
    // The attribute has to be set before ClearScreen, because the console fills the cleared area
    // with the current background.
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
              (Calls{"EnableCursor(FALSE)", Attribute(WHITE_ON_BLUE), "ClearScreen()"}));
    Calls rows(calls.begin() + 3, calls.end());
    Calls expected;
    // The repaint covers all 31 rows, including those that were blank before, because clearing the
    // console makes the earlier shown state worthless.
    for (UINTN row = 0; row < 31; row++) {
        Calls one = PlainRow(row, Spaces(row == 30 ? 99 : 100), WHITE_ON_BLUE);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(rows, expected);
}

TEST_F(ScreenBufferTest, SaveAndRestoreBracketAPopUp) {
    ExpectNoLeaks();
    Put(0, 1, u"under", WHITE_ON_BLUE);
    Sync();
    ScreenBuffer* saved = SaveScreen();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->signature, SCREEN_SIGNATURE_SAVED);
    EXPECT_EQ(LiveScreen->signature, SCREEN_SIGNATURE_LIVE);
    Put(0, 1, u"popup", WHITE_ON_GREEN);
    Put(0, 20, u"box", WHITE_ON_GREEN);
    // The pop-up is flushed first, so the calls checked below come from RestoreScreen itself. Rows
    // 1 and 20 are the ones that differ from what is shown, so it sends just those.
    Sync();

    // Restoring also frees the copy, so saved must not be used after this call.
    RestoreScreen(saved);
    EXPECT_EQ(LiveScreen->signature, SCREEN_SIGNATURE_LIVE);
    EXPECT_EQ(FromChar16(LiveScreen->characters + 100, 5), u"under");
    EXPECT_EQ(LiveScreen->attributes[100], WHITE_ON_BLUE);
    EXPECT_EQ(console().callTexts(), Join({{Cursor(1), Attribute(WHITE_ON_BLUE), Output(u"under"),
                                            Attribute(WHITE_ON_BLACK), Output(Spaces(95))},
                                           PlainRow(20, Spaces(100))}));
}

TEST_F(ScreenBufferTest, RestoreIgnoresAnythingButASavedCopy) {
    RestoreScreen(nullptr);
    ScreenBuffer* copy = SaveScreen();
    ASSERT_NE(copy, nullptr);
    // The signature decides whether a buffer is accepted. The X put in below would show up in
    // LiveScreen if the copy were restored anyway.
    copy->signature = SCREEN_SIGNATURE_LIVE;
    copy->characters[0] = u'X';
    uint64_t liveBefore = firmware().poolStats().liveAllocations;
    console().clearCalls();
    RestoreScreen(copy);
    EXPECT_EQ(LiveScreen->characters[0], u' ');
    EXPECT_TRUE(console().callTexts().empty());
    EXPECT_EQ(firmware().poolStats().liveAllocations, liveBefore) << "the copy was not freed";
    // A rejected buffer stays with the caller, who has to free it.
    FreeAndClear(&copy);
}

TEST_F(ScreenBufferTest, SaveFailsCleanlyWhenMemoryIsShort) {
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(SaveScreen(), nullptr);
}

TEST_F(ScreenBufferTest, InitReplacesTheBuffersAndReportsAFailedAllocation) {
    uint64_t live = firmware().poolStats().liveAllocations;
    ASSERT_EQ(InitScreenBuffer(WHITE_ON_BLUE), EFI_SUCCESS);
    EXPECT_EQ(firmware().poolStats().liveAllocations, live) << "the old buffers were freed";
    EXPECT_EQ(LiveScreen->attributes[0], WHITE_ON_BLUE);
    // With 0 the first allocation fails, with 1 the second, so InitScreenBuffer is stopped both
    // before and after it has one new block.
    for (int succeeding : {0, 1}) {
        SCOPED_TRACE(succeeding);
        firmware().failAllocationsAfter(succeeding);
        EXPECT_EQ(InitScreenBuffer(WHITE_ON_BLACK), EFI_OUT_OF_RESOURCES);
        firmware().failAllocationsAfter(-1);
        // Drawing and flushing against the buffers that exist must not fault.
        ClearScreenBuffer(WHITE_ON_BLACK);
        FlushScreenRows(0, 30);
    }
}

struct ModeCase {
    const char* name;
    std::vector<host::TextMode> modes;
    Calls expected;
    UINT64 rows;
    UINT64 columns;
};

TEST_F(ScreenBufferTest, SelectTextModeTakesTheFirstModeThatHoldsTheScreen) {
    const ModeCase cases[] = {
        {"the third mode",
         {{80, 25}, {80, 50}, {100, 31}},
         {"Reset(FALSE)", "QueryMode(0)", "QueryMode(1)", "QueryMode(2)", "SetMode(2)"},
         31,
         100},
        {"a larger mode serves",
         {{80, 25}, {132, 43}, {100, 31}},
         {"Reset(FALSE)", "QueryMode(0)", "QueryMode(1)", "SetMode(1)"},
         31,
         100},
        {"a refused mode is passed over",
         {{80, 25}, {0, 0}, {100, 31}},
         {"Reset(FALSE)", "QueryMode(0)", "QueryMode(1)", "QueryMode(2)", "SetMode(2)"},
         31,
         100},
        {"no mode is large enough: 80 x 24",
         {{80, 25}},
         {"Reset(FALSE)", "QueryMode(0)", "SetMode(1)", "SetMode(0)"},
         24,
         80},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These globals hold the size wanted before the call and the size in use after it, and the
        // fallback shrinks them, so they are set again for each case. A mode serves when both
        // dimensions are large enough: 132 by 43 is taken, yet the screen stays 100 by 31.
        ScreenRows = 31;
        ScreenColumns = 100;
        host::TextConsole console(c.modes);
        EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* original = SystemTable->ConOut;
        SystemTable->ConOut = console.protocol();
        SelectTextMode();
        // Put back at once because console is a local that ends with this pass of the loop.
        SystemTable->ConOut = original;
        EXPECT_EQ(console.callTexts(), c.expected);
        EXPECT_EQ(ScreenRows, c.rows);
        EXPECT_EQ(ScreenColumns, c.columns);
    }
}

TEST_F(ScreenBufferTest, AfterTheFallbackTheNextSelectionKeepsTheSmallSize) {
    host::TextConsole small({{80, 25}});
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* original = SystemTable->ConOut;
    SystemTable->ConOut = small.protocol();
    SelectTextMode();
    small.clearCalls();
    // The first call found no mode for 100 by 31 and left 80 by 24 behind. Mode 0, with 80 by 25,
    // holds that, so it is taken without the fallback's SetMode(1).
    SelectTextMode();
    SystemTable->ConOut = original;
    EXPECT_EQ(small.callTexts(), (Calls{"Reset(FALSE)", "QueryMode(0)", "SetMode(0)"}));
    EXPECT_EQ(ScreenRows, 24u);
    EXPECT_EQ(ScreenColumns, 80u);
}

} // namespace
