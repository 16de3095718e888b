// The ordered list on the 80 x 25 screen: the order it shows from the stored bytes (and the IFR
// order that replaces stored bytes naming no option or repeating one), its lines, the list Enter
// opens with "+" and "-" moving the picked entry, and the order written when the list closes.
#include "ui/controls/OrderedListControl.h"

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/Frame.h"
#include "ui/ListPopup.h"

namespace {

constexpr UINT16 PROMPT = 50;
constexpr UINT16 HELP = 51;
constexpr UINT16 DISK = 52;
constexpr UINT16 CDROM = 53;
constexpr UINT16 NETWORK = 54;
constexpr UINT32 VARIABLE = 3;
constexpr UINT16 OFFSET = 6;
constexpr UINT16 COLUMN = 2;
constexpr UINT16 ROW = 4;
constexpr UINT16 VALUE_COLUMN = COLUMN + 14;

// maxEntries is the number of stored bytes, while the op has three options in any case, so 2 gives
// a list with more options than bytes. The values start at 1, so a zero byte names no option.
Bytes OrderedOp(UINT8 maxEntries = 3) {
    IfrBuilder ifr;
    ifr.OrderedList(OFFSET, maxEntries, PROMPT, HELP)
        .Option(DISK, 1)
        .Option(CDROM, 2)
        .Option(NETWORK, 3)
        .EndOneOf();
    return ifr.ops();
}

class OrderedListControlTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        OwnString(PROMPT, u"Class Order");
        OwnString(DISK, u"Hard Disk");
        OwnString(CDROM, u"CD-ROM");
        OwnString(NETWORK, u"Network");
    }

    // Three rows high, one for each option of OrderedOp. valueRecord routes the written order into
    // calls.
    Control* MakeList(const Bytes& op = OrderedOp()) {
        Control* control =
            Make(OrderedListControlCreate, Record(op, CONTROL_KIND_ORDERED_LIST, VARIABLE),
                 &valueRecord.header);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, 60, 3);
        return control;
    }
    // An ordered list begins with the fields of an OptionControl, so items, count, selected and
    // list can be read through this cast.
    static OptionControl* AsOption(Control* control) {
        return reinterpret_cast<OptionControl*>(control);
    }
    // The control reorders items itself, so reading the values front to back gives the order on
    // display.
    static std::vector<UINT16> ShownValues(Control* control) {
        std::vector<UINT16> values;
        for (UINT16 i = 0; i < AsOption(control)->count; i++) {
            values.push_back(AsOption(control)->items[i].value);
        }
        return values;
    }
};

TEST_F(OrderedListControlTest, DrawShowsTheStoredOrderOrRepairsIt) {
    struct Case {
        const char* name;
        Bytes stored;
        std::vector<UINT16> shown;
        Bytes cached;
    };
    // One bad byte discards the whole stored order: {2, 2, 1} becomes {1, 2, 3}, the order of the
    // op, and not {2, 1, 3} as it would if the good bytes were kept. The repaired order goes into
    // the cache too.
    const Case cases[] = {
        {"a permutation", {3, 1, 2}, {3, 1, 2}, {3, 1, 2}},
        {"a byte naming no option", {1, 9, 2}, {1, 2, 3}, {1, 2, 3}},
        {"a repeated option", {2, 2, 1}, {1, 2, 3}, {1, 2, 3}},
        {"never stored", {0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetValue(CurrentValues, VARIABLE, OFFSET, row.stored);
        Control* control = MakeList();
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        EXPECT_EQ(ShownValues(control), row.shown);
        EXPECT_EQ(Value(VARIABLE, OFFSET, 3), row.cached);
        Destroy(control);
    }
}

TEST_F(OrderedListControlTest, EachEntryTakesALineOfTheValueColumn) {
    SetValue(CurrentValues, VARIABLE, OFFSET, {2, 3, 1});
    Control* control = MakeList();
    UINT16 height = 0;
    auto* list = reinterpret_cast<OrderedListControl*>(control);
    // Asked before the first draw, so the height does not depend on one.
    EXPECT_EQ(OrderedListControlTableOf(list)->GetHeight(list, &height), EFI_SUCCESS);
    EXPECT_EQ(height, 3);
    ASSERT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, COLUMN, 30), u"Class Order   [CD-ROM]        ");
    EXPECT_EQ(Row(ROW + 1, VALUE_COLUMN, 9), u"[Network]");
    EXPECT_EQ(Row(ROW + 2, VALUE_COLUMN, 11), u"[Hard Disk]");
    EXPECT_EQ(AttributeAt(VALUE_COLUMN, ROW + 2), NORMAL_ATTRIBUTE);
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    ASSERT_EQ(Draw(control), EFI_SUCCESS);
    // Reading the second line shows that the focus colour covers more than the line beside the
    // prompt.
    EXPECT_EQ(AttributeAt(VALUE_COLUMN, ROW + 1), FOCUS_ATTRIBUTE);
    Destroy(control);
}

TEST_F(OrderedListControlTest, TheFrameGivesItARowPerOption) {
    UiObject* object = nullptr;
    ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
    Frame* frame = reinterpret_cast<Frame*>(object);
    FrameLayout layout = {0, 60, 10, 3, 1, 0x00, 0x70, 0, 0};
    ASSERT_EQ(object->table->Initialize(object, &layout), EFI_SUCCESS);
    // The record is given no height here, so the 3 checked below is worked out while the frame
    // adds the control.
    ControlRecord record = Record(OrderedOp(), CONTROL_KIND_ORDERED_LIST, VARIABLE);
    ASSERT_EQ(FrameTableOf(frame)->AddControl(frame, &record), EFI_SUCCESS);
    IfrBuilder empty;
    empty.OrderedList(OFFSET, 3, PROMPT, HELP).EndOneOf();
    record = Record(empty.ops(), CONTROL_KIND_ORDERED_LIST, VARIABLE);
    ASSERT_EQ(FrameTableOf(frame)->AddControl(frame, &record), EFI_SUCCESS);
    ASSERT_EQ(frame->count, 2U);
    EXPECT_EQ(frame->controls[0]->height, 3);
    // A list without options still takes its prompt's row.
    EXPECT_EQ(frame->controls[1]->height, 1);
    object->table->Destroy(object, TRUE);
}

TEST_F(OrderedListControlTest, MovesInTheOpenListAreWrittenWhenItCloses) {
    struct Case {
        const char* name;
        std::vector<EFI_INPUT_KEY> keys;
        Bytes written;
    };
    const EFI_INPUT_KEY down = {SCAN_DOWN, 0}, plus = {0, u'+'}, minus = {0, u'-'};
    const EFI_INPUT_KEY escape = {SCAN_ESC, 0}, enter = {0, CHAR_ENTER};
    // Starting from {1, 2, 3}, two Downs pick the 3 and two "+" carry it through {1, 3, 2} to {3,
    // 1, 2}. Escape writes the order just as Enter does, unlike in the list of a one-of, where it
    // cancels. In the last two rows the entry is already at its end, so nothing moves, yet the
    // order is still written once.
    const Case cases[] = {
        {"third entry up twice, then Escape", {down, down, plus, plus, escape}, {3, 1, 2}},
        {"first entry down, then Enter", {minus, enter}, {2, 1, 3}},
        {"plus on the first entry", {plus, escape}, {1, 2, 3}},
        {"minus on the last entry", {{SCAN_UP, 0}, minus, enter}, {1, 2, 3}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        calls.clear();
        SetValue(CurrentValues, VARIABLE, OFFSET, {1, 2, 3});
        Control* control = MakeList();
        ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
        ASSERT_EQ(Draw(control), EFI_SUCCESS);
        ASSERT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
        ASSERT_NE(AsOption(control)->list, nullptr);
        EXPECT_EQ(control->editing, 1);
        for (const EFI_INPUT_KEY& key : row.keys) {
            EXPECT_EQ(Key(control, key.ScanCode, key.UnicodeChar), EFI_SUCCESS);
        }
        EXPECT_EQ(AsOption(control)->list, nullptr);
        EXPECT_EQ(control->editing, 0);
        // Several moves give a single call with all three bytes, because the owner hears of the
        // order on closing and not for each move.
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].variable, VARIABLE);
        EXPECT_EQ(calls[0].offset, OFFSET);
        EXPECT_EQ(calls[0].width, 3U);
        EXPECT_EQ(calls[0].value, row.written);
        Destroy(control);
    }
}

TEST_F(OrderedListControlTest, TheOpenListFollowsEveryMove) {
    SetValue(CurrentValues, VARIABLE, OFFSET, {1, 2, 3});
    Control* control = MakeList();
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    ASSERT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    ListPopup* list = AsOption(control)->list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Key(control, 0, u'-'), EFI_SUCCESS);
    // The highlight goes with the entry from index 0 to 1, so the next key acts on the same entry
    // again.
    EXPECT_EQ(list->selection, 1);
    EXPECT_EQ(AsOption(control)->selected, 1);
    // The pop-up has its own tokens, so a move has to exchange them as well as the control's
    // items. Hard Disk is now at index 1, two rows below the top border.
    EXPECT_EQ((std::vector<UINT16>{list->tokens[0], list->tokens[1], list->tokens[2]}),
              (std::vector<UINT16>{CDROM, DISK, NETWORK}));
    // The list is drawn again at once: the moved entry is the highlighted one.
    EXPECT_NE(LiveRow(list->popup.control.row + 2, 0).find(u"Hard Disk"), std::u16string::npos);
    Destroy(control);
}

TEST_F(OrderedListControlTest, KeysWithoutFocusAndTicksAreLeftAlone) {
    Control* control = MakeList();
    // Without the focus not even Enter is taken, so no list opens.
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_UNSUPPORTED);
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(Tick(control), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(control, 0, u'x'), EFI_UNSUPPORTED);
    // With the list closed a move only touches the entries the next draw replaces.
    EXPECT_EQ(Key(control, 0, u'-'), EFI_SUCCESS);
    // The order is reported when a list closes, and none was open.
    EXPECT_TRUE(calls.empty());
    Destroy(control);
}

TEST_F(OrderedListControlTest, MoreOptionsThanStoredBytesAreReadInsideTheBuffers) {
    // Two stored bytes for three options: the third position never has a stored byte.
    SetValue(CurrentValues, VARIABLE, OFFSET, {3, 1, 0x77});
    // Three options cannot be matched by two bytes, even though 3 and 1 are both valid, so the
    // order of the op is used. Its first two values are written back; the 0x77 lies behind the
    // field and must survive.
    Control* control = MakeList(OrderedOp(2));
    ASSERT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(ShownValues(control), (std::vector<UINT16>{1, 2, 3}));
    EXPECT_EQ(Value(VARIABLE, OFFSET, 3), (Bytes{1, 2, 0x77}));
    Destroy(control);
}

} // namespace
