// The list pop-up on the 80 x 25 screen: its size from the choices and the caption, the box it
// draws with the selected item highlighted, the scroll bar and the window of shown items of a long
// list, the keys it answers, and the screen it puts back.
#include "ui/ListPopup.h"

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/OptionControl.h"

#include <string>

namespace {

constexpr UINT16 PROMPT = 40;
constexpr UINT16 FIRST_CHOICE = 100;
constexpr UINT8 LIST_ATTRIBUTE = 0x07 | 0x10;

Bytes ListOp(UINTN choices) {
    IfrBuilder ifr;
    ifr.OneOf(0, 1, PROMPT, 41);
    for (UINTN i = 0; i < choices; i++) {
        ifr.Option(static_cast<UINT16>(FIRST_CHOICE + i), static_cast<UINT16>(i));
    }
    ifr.EndOneOf();
    return ifr.ops();
}

class ListPopupTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        OwnString(PROMPT, u"Boot Mode");
        for (UINT16 i = 0; i < 30; i++) {
            std::u16string text = u"Choice ";
            text += static_cast<char16_t>(u'A' + i % 26);
            OwnString(static_cast<UINT16>(FIRST_CHOICE + i), text);
        }
        OwnString(FIRST_CHOICE, u"Disabled");
    }

    ListPopup* MakeList(UINTN choices) {
        Control* control =
            Make(ListPopupCreate, Record(ListOp(choices), CONTROL_KIND_ONE_OF), nullptr);
        return reinterpret_cast<ListPopup*>(control);
    }
    static Control* ControlOf(ListPopup* list) { return &list->popup.control; }
    static EFI_STATUS Draw(ListPopup* list) {
        return list->popup.control.object.table->Draw(&list->popup.control.object);
    }
};

TEST_F(ListPopupTest, SizeFollowsTheChoicesAndTheCaption) {
    struct Case {
        const char* name;
        UINTN choices;
        UINT16 width;
        UINT16 height;
        UINT16 last;
    };
    // "Boot Mode" (9 cells) + 7 is wider than any choice; then 4 more, and 1 for a scroll bar.
    const Case cases[] = {
        {"three choices", 3, 20, 5, 2},
        {"nineteen fit without scrolling", 19, 20, 21, 18},
        {"twenty scroll", 20, 21, 21, 18},
        {"no choices", 0, 20, 2, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ListPopup* list = MakeList(row.choices);
        EXPECT_EQ(list->count, row.choices);
        EXPECT_EQ(ControlOf(list)->width, row.width);
        EXPECT_EQ(ControlOf(list)->height, row.height);
        EXPECT_EQ(list->first, 0);
        EXPECT_EQ(list->last, row.last);
        EXPECT_EQ(ControlOf(list)->record.helpToken, 41);
        EXPECT_EQ(Draw(list), EFI_SUCCESS);
        Destroy(ControlOf(list));
    }
    // A choice wider than the caption widens the list.
    OwnString(FIRST_CHOICE + 1, u"A choice that is rather wide");
    ListPopup* list = MakeList(2);
    EXPECT_EQ(ControlOf(list)->width, 28 + 4);
    Destroy(ControlOf(list));
}

TEST_F(ListPopupTest, DrawsACentredBoxWithTheSelectionHighlighted) {
    std::u16string before = Row(11, 0, 80);
    ListPopup* list = MakeList(3);
    list->selection = 1;
    EXPECT_EQ(Draw(list), EFI_SUCCESS);
    // 20 x 5 centred on 80 x 25.
    EXPECT_EQ(ControlOf(list)->column, 30);
    EXPECT_EQ(ControlOf(list)->row, 10);
    EXPECT_EQ(Row(10, 30, 20), u"┌─── Boot Mode ────┐");
    EXPECT_EQ(Row(11, 30, 20), u"│ Disabled         │");
    EXPECT_EQ(Row(12, 30, 20), u"│ Choice B         │");
    EXPECT_EQ(Row(13, 30, 20), u"│ Choice C         │");
    EXPECT_EQ(Row(14, 30, 20), u"└──────────────────┘");
    EXPECT_EQ(AttributeAt(32, 11), LIST_ATTRIBUTE);
    EXPECT_EQ(AttributeAt(32, 12), 0x0F);
    EXPECT_EQ(AttributeAt(40, 12), LIST_ATTRIBUTE) << "only the text is highlighted";
    EXPECT_EQ(firmware().console().rowText(12).substr(30, 20), u"│ Choice B         │");
    Destroy(ControlOf(list));
    EXPECT_EQ(Row(11, 0, 80), before);
    EXPECT_EQ(firmware().console().rowText(11), before);
}

TEST_F(ListPopupTest, LongListScrollsWithItsSelection) {
    struct Case {
        const char* name;
        std::vector<UINT16> keys;
        UINT16 selection;
        UINT16 first;
        UINT16 last;
    };
    const Case cases[] = {
        {"start", {}, 0, 0, 18},
        {"down inside the view", {SCAN_DOWN, SCAN_DOWN}, 2, 0, 18},
        {"up wraps to the end", {SCAN_UP}, 24, 6, 24},
        {"down past the view", std::vector<UINT16>(19, SCAN_DOWN), 19, 1, 19},
        {"down wraps to the start", {SCAN_UP, SCAN_DOWN}, 0, 0, 18},
        {"back up above the view",
         {SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP,
          SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP, SCAN_UP},
         5,
         5,
         23},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ListPopup* list = MakeList(25);
        EXPECT_EQ(Draw(list), EFI_SUCCESS);
        for (UINT16 key : row.keys) {
            EXPECT_EQ(Key(ControlOf(list), key), EFI_SUCCESS);
            EXPECT_EQ(Draw(list), EFI_SUCCESS);
        }
        EXPECT_EQ(list->selection, row.selection);
        EXPECT_EQ(list->first, row.first);
        EXPECT_EQ(list->last, row.last);
        // The selected item sits on its row of the window, highlighted.
        const Control* control = ControlOf(list);
        UINTN itemRow = control->row + 1U + list->selection - list->first;
        EXPECT_EQ(AttributeAt(control->column + 2U, itemRow), 0x0F);
        Destroy(ControlOf(list));
    }
}

TEST_F(ListPopupTest, ScrollBarShowsWhereTheWindowIs) {
    ListPopup* list = MakeList(25);
    EXPECT_EQ(Draw(list), EFI_SUCCESS);
    const Control* control = ControlOf(list);
    UINTN column = control->column + control->width - 2U;
    auto bar = [&]() {
        std::u16string cells;
        for (UINTN row = control->row + 1U; row + 1 < UINTN{control->row} + control->height;
             row++) {
            cells += LiveScreen->characters[row * ScreenColumns + column];
        }
        return cells;
    };
    // Rows row + 2 ... row + 18 are the track; items 0 ... 18 of 25 cover [0, 18 * 19 / 25).
    EXPECT_EQ(bar(), u"▲" + std::u16string(13, u'█') + std::u16string(4, u'░') + u"▼");
    EXPECT_EQ(AttributeAt(column, control->row + 1U), LIST_ATTRIBUTE);
    EXPECT_EQ(Key(ControlOf(list), SCAN_UP), EFI_SUCCESS);
    EXPECT_EQ(Draw(list), EFI_SUCCESS);
    // Items 6 ... 24: [6 * 19 / 25, 24 * 19 / 25) = [4, 18), of which the track holds 4 ... 16.
    EXPECT_EQ(bar(), u"▲" + std::u16string(4, u'░') + std::u16string(13, u'█') + u"▼");
    Destroy(ControlOf(list));
}

TEST_F(ListPopupTest, EnterAndEscapeTellTheOwner) {
    ListPopup* list = MakeList(3);
    ControlOf(list)->object.table->SetNotify(&ControlOf(list)->object, this, Recorder, nullptr);
    EXPECT_EQ(Tick(ControlOf(list)), EFI_UNSUPPORTED);
    InputEvent none = {EVENT_NONE, 0};
    EXPECT_EQ(ControlOf(list)->object.table->HandleEvent(&ControlOf(list)->object, &none),
              EFI_SUCCESS);
    EXPECT_EQ(Key(ControlOf(list), 0, u'x'), EFI_SUCCESS);
    EXPECT_EQ(Key(ControlOf(list), SCAN_DOWN), EFI_SUCCESS);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Key(ControlOf(list), 0, CHAR_ENTER), EFI_SUCCESS);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].record, reinterpret_cast<NotifyRecord*>(&list->selection));
    EXPECT_EQ(Key(ControlOf(list), SCAN_ESC), EFI_SUCCESS);
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].record, nullptr);
    EXPECT_EQ(list->selection, 1);
    EXPECT_EQ(ControlTableOf(ControlOf(list))->SetFocus(ControlOf(list), 1), EFI_SUCCESS);
    EXPECT_EQ(ControlOf(list)->focused, 1);
    Destroy(ControlOf(list));
}

TEST_F(ListPopupTest, AListWithoutChoicesDrawsAnEmptyBox) {
    ListPopup* list = MakeList(0);
    EXPECT_EQ(Draw(list), EFI_SUCCESS);
    EXPECT_EQ(Key(ControlOf(list), SCAN_DOWN), EFI_SUCCESS);
    EXPECT_EQ(Key(ControlOf(list), SCAN_UP), EFI_SUCCESS);
    EXPECT_EQ(list->selection, 0);
    Destroy(ControlOf(list));
}

} // namespace
