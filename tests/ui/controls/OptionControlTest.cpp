// The option control on the 80 x 25 screen: its line of prompt and bracketed choice, the choice
// that follows (and repairs) the stored value, "+" and "-" stepping through the choices or moving
// an entry of the boot and legacy orders, the list pop-up that Enter opens, and the callback of
// interactive choices.
#include "ui/controls/OptionControl.h"

#include "boot/BootOptionList.h"
#include "boot/LegacyDevices.h"
#include "forms/BrowserActions.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/ListPopup.h"
#include "ui/controls/ReferenceControl.h"

namespace {

constexpr UINT16 PROMPT = 40;
constexpr UINT16 HELP = 41;
constexpr UINT16 OFF = 42;
constexpr UINT16 ON = 43;
constexpr UINT16 AUTO = 44;
constexpr UINT16 LONG_CHOICE = 45;
constexpr UINT32 VARIABLE = 2;
constexpr UINT16 OFFSET = 4;
constexpr UINT16 COLUMN = 2;
constexpr UINT16 ROW = 3;
constexpr UINT16 VALUE_COLUMN = COLUMN + 14;
constexpr UINT8 VALUE_ATTRIBUTE = 0x70 | 0x01;
constexpr UINT8 PROMPT_ATTRIBUTE = 0x70 | 0x01;
constexpr UINT8 PROMPT_FOCUS_ATTRIBUTE = 0x70 | 0x0F;

constexpr EFI_HII_HANDLE FORM_SET_HANDLE = 0x21;

// A one-of on VARIABLE at OFFSET, one byte wide, with the choices (token, value, flags, key).
struct Choice {
    UINT16 token;
    UINT16 value;
    UINT8 flags = 0;
    UINT16 key = 0;
};
// Option is passed no key, so after each one the bytes are taken out of the builder, the last two,
// which hold that option's key, are overwritten low byte first, and a fresh builder takes the
// result. Key 0x321 becomes 0x21, 0x03. This has to come before EndOneOf, after which the last two
// bytes belong to the end op.
Bytes OneOfOp(const std::vector<Choice>& choices, UINT16 offset = OFFSET, UINT8 width = 1) {
    IfrBuilder ifr;
    ifr.OneOf(offset, width, PROMPT, HELP);
    for (const Choice& choice : choices) {
        ifr.Option(choice.token, choice.value, choice.flags);
        Bytes ops = ifr.ops();
        ifr = IfrBuilder();
        ops[ops.size() - 2] = static_cast<UINT8>(choice.key);
        ops[ops.size() - 1] = static_cast<UINT8>(choice.key >> 8);
        ifr.Raw(ops);
    }
    ifr.EndOneOf();
    return ifr.ops();
}
// Each value equals its index here, so the tests may compare the selected index with the stored
// byte. Other values would break that.
const std::vector<Choice> THREE = {{OFF, 0}, {ON, 1}, {AUTO, 2}};

class OptionControlTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ListAccepted = FALSE;
        InstallFormSet(FORM_SET_HANDLE, callback);
        OwnString(PROMPT, u"Boot Mode");
        OwnString(OFF, u"Disabled");
        OwnString(ON, u"Enabled");
        OwnString(AUTO, u"Auto");
        OwnString(LONG_CHOICE, u"A very long choice text");
        OwnString(CHECKBOX_OFF_TOKEN, u"No");
        OwnString(CHECKBOX_ON_TOKEN, u"Yes");
    }
    // The boot and legacy tests set these globals, and CurrentLegacyGroup points at a local
    // variable of its test. Clearing them here also covers a test that a failed ASSERT leaves
    // early, before its own reset.
    void TearDown() override {
        BootOptionCount = 0;
        CurrentLegacyGroup = nullptr;
        ControlTest::TearDown();
    }

    Control* MakeOption(const Bytes& op, UINT32 variable = VARIABLE, UINT16 width = 50) {
        Control* control = Make(OptionControlCreate, Record(op, CONTROL_KIND_ONE_OF, variable),
                                &valueRecord.header);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, width, 1);
        return control;
    }
    // The cast relies on the Control being the first part of an OptionControl; tests go back the
    // other way with &option->control.
    static OptionControl* AsOption(Control* control) {
        return reinterpret_cast<OptionControl*>(control);
    }
    static UINT16 Selected(Control* control) { return AsOption(control)->selected; }

    RecordingCallback callback;
};

TEST_F(OptionControlTest, InitializeReadsTheChoicesOfEachQuestionKind) {
    IfrBuilder checkBox;
    checkBox.CheckBox(OFFSET, 1, PROMPT, HELP, EFI_IFR_FLAG_INTERACTIVE);
    Bytes checkBoxOp = checkBox.ops();
    // The builder is given no key for the check box, so the low byte of the key field is patched
    // in place. The high byte stays 0 and the key reads 0x77.
    checkBoxOp[10] = 0x77;
    IfrBuilder ordered;
    ordered.OrderedList(OFFSET, 2, PROMPT, HELP).Option(OFF, 5).Option(ON, 6).EndOneOf();
    IfrBuilder numeric;
    numeric.Numeric(OFFSET, 1, PROMPT, HELP, 0);
    struct Case {
        const char* name;
        Bytes op;
        std::vector<std::pair<UINT16, UINT16>> items;
        UINT16 optionHandle;
        UINT16 interactive;
        UINT16 key;
    };
    // MakeOption marks all of these as one-of records, so the op itself decides how the choices
    // are read. A check box has none in its op and gets the two fixed tokens with the values 0 and
    // 1. One flagged option makes the whole question interactive, even though the first choice has
    // no flag.
    const Case cases[] = {
        {"one-of", OneOfOp(THREE), {{OFF, 0}, {ON, 1}, {AUTO, 2}}, OWN_STRINGS_HANDLE, 0, 0},
        {"interactive choice",
         OneOfOp({{OFF, 0}, {ON, 1, EFI_IFR_FLAG_INTERACTIVE, 0x55}}),
         {{OFF, 0}, {ON, 1}},
         OWN_STRINGS_HANDLE,
         1,
         0x55},
        {"ordered list", ordered.ops(), {{OFF, 5}, {ON, 6}}, OWN_STRINGS_HANDLE, 0, 0},
        {"check box",
         checkBoxOp,
         {{CHECKBOX_OFF_TOKEN, 0}, {CHECKBOX_ON_TOKEN, 1}},
         OWN_STRINGS_HANDLE,
         1,
         0x77},
        {"one-of without options", OneOfOp({}), {}, OWN_STRINGS_HANDLE, 0, 0},
        {"other op", numeric.ops(), {}, OWN_STRINGS_HANDLE, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OptionControl* option = AsOption(MakeOption(row.op));
        ASSERT_EQ(option->count, row.items.size());
        for (size_t i = 0; i < row.items.size(); i++) {
            EXPECT_EQ(option->items[i].token, row.items[i].first);
            EXPECT_EQ(option->items[i].value, row.items[i].second);
        }
        EXPECT_EQ(option->optionHandle, row.optionHandle);
        EXPECT_EQ(option->interactive, row.interactive);
        EXPECT_EQ(option->key, row.key);
        EXPECT_EQ(option->promptToken, PROMPT);
        EXPECT_EQ(option->valueOffset, 14);
        // A question without choices draws its prompt alone.
        EXPECT_EQ(Draw(&option->control), EFI_SUCCESS);
        Destroy(&option->control);
    }
}

TEST_F(OptionControlTest, TheOpIsReadOnlyInsideItsIfrBuffer) {
    // Options running to the end of the buffer without their end op.
    Bytes op = OneOfOp(THREE);
    // Takes off the 2 bytes of the end op and 4 more, which leaves the third option incomplete. It
    // must be dropped rather than read past the buffer, so 2 choices remain.
    op.resize(op.size() - 2 - 4);
    OptionControl* option = AsOption(MakeOption(op));
    EXPECT_EQ(option->count, 2);
    Destroy(&option->control);
    // A one-of cut short inside its op: the fields past the buffer read as 0.
    Bytes cut = OneOfOp(THREE);
    // Five bytes end before the prompt token, so it comes out as 0 and no option is found. Drawing
    // such a control must still succeed.
    cut.resize(5);
    option = AsOption(MakeOption(cut));
    EXPECT_EQ(option->count, 0);
    EXPECT_EQ(option->promptToken, 0);
    EXPECT_EQ(Draw(&option->control), EFI_SUCCESS);
    Destroy(&option->control);
    // A record the driver built itself lies in no IFR buffer and is read as it stands.
    Bytes own = OneOfOp(THREE);
    // RecordFor takes a bare pointer into own, so own has to stay alive as long as the control may
    // read the op.
    ControlRecord record = RecordFor(own.data(), OWN_STRINGS_HANDLE, CONTROL_KIND_ONE_OF);
    Control* control = Make(OptionControlCreate, record, nullptr);
    EXPECT_EQ(AsOption(control)->count, 3);
    EXPECT_EQ(AsOption(control)->promptToken, PROMPT);
    Destroy(control);
}

TEST_F(OptionControlTest, DrawsThePromptAndTheBracketedChoice) {
    struct Case {
        const char* name;
        UINT8 stored;
        bool focused;
        UINT16 width;
        UINT16 choiceToken;
        std::u16string value;
        UINT8 promptAttribute;
        UINT8 valueAttribute;
    };
    // The value starts at column 16, and the long choice has 23 characters, 25 with its brackets.
    // Width 41 leaves exactly 25 cells, so it is shown whole. Width 40 leaves 24, and the text is
    // cut to 20 characters plus three dots; width 30 leaves 14 and keeps 10.
    const Case cases[] = {
        {"unfocused", 1, false, 50, ON, u"[Enabled]", PROMPT_ATTRIBUTE, VALUE_ATTRIBUTE},
        {"focused", 0, true, 50, ON, u"[Disabled]", PROMPT_FOCUS_ATTRIBUTE, FOCUS_ATTRIBUTE},
        {"choice fits avail - 2 cells", 1, false, 41, LONG_CHOICE, u"[A very long choice text]",
         PROMPT_ATTRIBUTE, VALUE_ATTRIBUTE},
        {"wider choice ends in dots", 1, false, 40, LONG_CHOICE, u"[A very long choice t...]",
         PROMPT_ATTRIBUTE, VALUE_ATTRIBUTE},
        {"narrow", 1, false, 30, LONG_CHOICE, u"[A very lon...]", PROMPT_ATTRIBUTE,
         VALUE_ATTRIBUTE},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh buffer for each row keeps the line drawn by the previous row out of the checks
        // on blank cells and background.
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        SetValue(CurrentValues, VARIABLE, OFFSET, {row.stored});
        Control* control =
            MakeOption(OneOfOp({{OFF, 0}, {row.choiceToken, 1}}), VARIABLE, row.width);
        ControlTableOf(control)->SetFocus(control, row.focused ? 1 : 0);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        EXPECT_EQ(Row(ROW, COLUMN, 9), u"Boot Mode");
        EXPECT_EQ(AttributeAt(COLUMN, ROW), row.promptAttribute);
        EXPECT_EQ(Row(ROW, VALUE_COLUMN, row.value.size()), row.value);
        EXPECT_EQ(AttributeAt(VALUE_COLUMN, ROW), row.valueAttribute);
        // The rest of the line up to the control's width is cleared.
        UINTN end = VALUE_COLUMN + row.value.size();
        // The width acts as the screen column where the line ends, not as a count of cells from
        // COLUMN. For "[Enabled]" end is 16 + 9 = 25, and the 25 cells of columns 25 to 49 must be
        // blank. When the value reaches that column or goes beyond it, rest is 0, so the unsigned
        // subtraction cannot wrap.
        UINTN rest = row.width > end ? row.width - end : 0;
        EXPECT_EQ(Row(ROW, end, rest), std::u16string(rest, u' '));
        // The filler keeps the normal value attribute even with the focus. When rest is 0, this
        // cell is the closing bracket instead.
        EXPECT_EQ(AttributeAt(end + rest - 1, ROW), VALUE_ATTRIBUTE);
        EXPECT_EQ(AttributeAt(end + rest, ROW), TEST_BACKGROUND);
        EXPECT_EQ(firmware().console().rowText(ROW).substr(VALUE_COLUMN, row.value.size()),
                  row.value);
        Destroy(control);
    }
}

TEST_F(OptionControlTest, GreyedAndHiddenQuestions) {
    // Builds the question anew for each condition the shared check passes in. The condition
    // belongs to variable 5, not to the question's own variable 2.
    auto make = [this](const Bytes& condition) {
        ControlRecord record = Record(OneOfOp(THREE), CONTROL_KIND_ONE_OF, VARIABLE, condition);
        record.conditionVariable = 5;
        Control* control = Make(OptionControlCreate, record, nullptr);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, 50, 1);
        return control;
    };
    ExpectGreyedAndHidden(make, COLUMN, VALUE_COLUMN, ROW);
}

TEST_F(OptionControlTest, AStoredValueWithoutAChoiceIsRepaired) {
    struct Case {
        const char* name;
        Bytes stored;
        Bytes defaultValue;
        UINT16 selected;
        UINT8 cached;
    };
    // In the second row 9 matches no choice, but the default 1 matches the one at index 1, so both
    // the index and the stored byte become 1. In the third row the default 7 matches nothing
    // either, so the first choice is taken and 0 is written.
    const Case cases[] = {
        {"stored choice", {2}, {}, 2, 2},
        {"the default's choice", {9}, {1}, 1, 1},
        {"a default without a choice", {9}, {7}, 0, 0},
        {"no default", {9}, {}, 0, 0},
        {"nothing stored reads as 0", {}, {}, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Rebuilding the cache removes the byte the previous row left, which the row with nothing
        // stored depends on. DefaultValues is not rebuilt.
        ReleaseValueCache(&CurrentValues);
        ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
        if (!row.stored.empty()) {
            SetValue(CurrentValues, VARIABLE, OFFSET, row.stored);
        } else {
            SetValue(CurrentValues, VARIABLE, 0, {0});
        }
        ControlRecord record = Record(OneOfOp(THREE), CONTROL_KIND_ONE_OF, VARIABLE);
        if (!row.defaultValue.empty()) {
            SetValue(DefaultValues, VARIABLE, OFFSET, row.defaultValue);
            record.valueWidth = 1;
        }
        Control* control = Make(OptionControlCreate, record, nullptr);
        ControlTableOf(control)->SetSize(control, 50, 1);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        EXPECT_EQ(Selected(control), row.selected);
        EXPECT_EQ(Value(VARIABLE, OFFSET, 1), Bytes{row.cached});
        Destroy(control);
    }
}

TEST_F(OptionControlTest, PlusAndMinusStepThroughTheChoicesAndNotify) {
    SetValue(CurrentValues, VARIABLE, OFFSET, {2});
    Control* control = MakeOption(OneOfOp(THREE));
    EXPECT_EQ(Key(control, 0, u'+'), EFI_UNSUPPORTED) << "without the focus";
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Tick(control), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(control, SCAN_LEFT), EFI_UNSUPPORTED);
    struct Step {
        CHAR16 key;
        UINT8 value;
    };
    // From the last choice "+" wraps to choice 0, "-" from choice 0 to the last.
    const Step steps[] = {{u'+', 0}, {u'+', 1}, {u'-', 0}, {u'-', 2}, {u'-', 1}};
    // No draw happens inside the loop, so each step goes on from the choice the last key left:
    // from 2 to 0, 1, 0, 2 and 1. Each change is reported once, which gives the 5 calls below.
    for (const Step& step : steps) {
        EXPECT_EQ(Key(control, 0, step.key), EFI_SUCCESS);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().variable, VARIABLE);
        EXPECT_EQ(calls.back().offset, OFFSET);
        EXPECT_EQ(calls.back().width, 1U);
        EXPECT_EQ(calls.back().value, Bytes{step.value});
    }
    EXPECT_EQ(calls.size(), 5U);
    EXPECT_TRUE(callback.keys.empty());
    Destroy(control);
}

TEST_F(OptionControlTest, InteractiveChoicesCallTheFormSetAfterTheChange) {
    ControlRecord record = Record(OneOfOp({{OFF, 0}, {ON, 1, EFI_IFR_FLAG_INTERACTIVE, 0x321}}),
                                  CONTROL_KIND_ONE_OF, VARIABLE);
    // Leads from the control's record to the callback that SetUp installed under the same handle.
    record.handle = FORM_SET_HANDLE;
    Control* control = Make(OptionControlCreate, record, &valueRecord.header);
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(Key(control, 0, u'+'), EFI_SUCCESS);
    EXPECT_EQ(calls.size(), 1U);
    EXPECT_EQ(callback.keys, std::vector<UINT16>{0x321});
    // Without a notify record the owner hears nothing, but the form set still does.
    control->object.table->SetNotify(&control->object, this, Recorder, nullptr);
    // Steps back to choice 0, which carries no interactive flag, yet the callback runs again
    // because the flag counts for the whole question.
    EXPECT_EQ(Key(control, 0, u'-'), EFI_SUCCESS);
    EXPECT_EQ(calls.size(), 1U);
    EXPECT_EQ(callback.keys.size(), 2U);
    Destroy(control);
}

TEST_F(OptionControlTest, EnterOpensTheListThatChoosesOrCancels) {
    struct Case {
        const char* name;
        std::vector<UINT16> keys;
        UINT16 selected;
        size_t notified;
    };
    // Key 0 stands for Enter. The list opens on index 1: one Down gives 2, and two Ups go to 0 and
    // then wrap to 2. Leaving by Escape or accepting the choice already set must not notify.
    const Case cases[] = {
        {"down and enter", {SCAN_DOWN, 0}, 2, 1},
        {"up wraps to the last", {SCAN_UP, SCAN_UP, 0}, 2, 1},
        {"escape keeps the choice", {SCAN_DOWN, SCAN_ESC}, 1, 0},
        {"enter on the same choice", {0}, 1, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        calls.clear();
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        SetValue(CurrentValues, VARIABLE, OFFSET, {1});
        Control* control = MakeOption(OneOfOp(THREE));
        ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        // Row 11 lies inside the area the pop-up covers, so it tells whether the list is on the
        // screen.
        std::u16string before = Row(11, 0, 80);
        EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
        ASSERT_NE(AsOption(control)->list, nullptr);
        EXPECT_EQ(control->editing, 1);
        EXPECT_EQ(AsOption(control)->list->selection, 1);
        EXPECT_NE(Row(11, 0, 80), before) << "the list is on the screen";
        for (UINT16 key : row.keys) {
            EXPECT_EQ(Key(control, key, key == 0 ? CHAR_ENTER : 0), EFI_SUCCESS);
            // The open list takes the draws of its control.
            if (AsOption(control)->list != nullptr) {
                EXPECT_EQ(Draw(control), EFI_SUCCESS);
            }
        }
        // No draw follows the key that closes the list, so the row compared at the end is what
        // closing put back and not the result of a redraw.
        EXPECT_EQ(AsOption(control)->list, nullptr);
        EXPECT_EQ(control->editing, 0);
        EXPECT_FALSE(ListAccepted);
        EXPECT_EQ(Selected(control), row.selected);
        ASSERT_EQ(calls.size(), row.notified);
        if (row.notified != 0) {
            EXPECT_EQ(calls[0].value, Bytes{static_cast<UINT8>(row.selected)});
        }
        // The screen under the list is back.
        EXPECT_EQ(Row(11, 0, 80), before);
        Destroy(control);
    }
}

TEST_F(OptionControlTest, TheListIsNoWiderThanTheScreenLess5) {
    OwnString(LONG_CHOICE, std::u16string(100, u'x'));
    Control* control = MakeOption(OneOfOp({{OFF, 0}, {LONG_CHOICE, 1}}));
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    ListPopup* list = AsOption(control)->list;
    ASSERT_NE(list, nullptr);
    const Control& box = list->popup.control;
    // On 80 columns the box is 80 - 5 = 75 wide and centred at (80 - 75) / 2, rounded down to 2.
    // The 100 characters of the choice are more than it can show.
    EXPECT_EQ(box.width, 75);
    EXPECT_EQ(box.column, 2);
    // The item is cut to width - 4 cells and the outline stays whole.
    EXPECT_EQ(Row(box.row + 2U, box.column, 75), u"│ " + std::u16string(71, u'x') + u" │");
    Destroy(control);
}

TEST_F(OptionControlTest, DestroyClosesAnOpenList) {
    Control* control = MakeOption(OneOfOp(THREE));
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    std::u16string before = Row(11, 0, 80);
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_NE(Row(11, 0, 80), before);
    Destroy(control);
    EXPECT_EQ(Row(11, 0, 80), before);
}

TEST_F(OptionControlTest, PlusAndMinusMoveBootOrderEntries) {
    BootOptionCount = 3;
    // These are 16-bit slots, low byte first: 4, 5, 6 and the empty mark 0xFFFF. They are filled
    // once for all rows, and the third row still expects 4 in slot 0, so a key press here reports
    // the move without reordering the variable itself.
    SetValue(CurrentValues, VARIABLE_NUMBER_BOOT_ORDER, 0, {4, 0, 5, 0, 6, 0, 0xFF, 0xFF});
    struct Case {
        const char* name;
        UINT16 slot;
        CHAR16 key;
        UINT16 value;
    };
    // The value notified is the neighbour's, which the order encoding exchanges with the entry.
    const Case cases[] = {
        {"towards the front", 1, u'+', 4},
        {"towards the back", 1, u'-', 6},
        {"the first stays first", 0, u'+', 4},
        {"the last stays last", 2, u'-', 6},
        {"an empty slot stays empty", 3, u'+', 0xFFFF},
    };
    // Slot 1 holds 5, so "+" reports the 4 before it and "-" the 6 after it. At either end of the
    // three entries the entry's own value is reported, and one call still arrives.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        calls.clear();
        // The single choice has the value 4 for every slot, so a notified value such as 6 is taken
        // from the order variable and not from the choices.
        Control* control =
            MakeOption(OneOfOp({{OFF, 4}}, row.slot * 2, 2), VARIABLE_NUMBER_BOOT_ORDER);
        control->focused = 1;
        EXPECT_EQ(Key(control, 0, row.key), EFI_SUCCESS);
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].variable, VARIABLE_NUMBER_BOOT_ORDER);
        EXPECT_EQ(calls[0].offset, row.slot * 2U);
        EXPECT_EQ(calls[0].value,
                  (Bytes{static_cast<UINT8>(row.value), static_cast<UINT8>(row.value >> 8)}));
        Destroy(control);
    }
}

TEST_F(OptionControlTest, PlusAndMinusMoveDevicesOfTheCurrentLegacyGroup) {
    // Two group records: hard disks (2 devices) at 0, CD-ROMs (3 devices, the last disabled) at
    // 10, whose slots start at 16.
    SetValue(CurrentValues, VARIABLE_NUMBER_LEGACY_ORDER, 0,
             {2, 0, 0, 0, 6, 0, 1, 0, 2, 0, 3, 0, 0, 0, 8, 0, 3, 0, 4, 0, 0xFF, 0xFF});
    BootOption group = {};
    // Selects the second record. Each record has a 4-byte head, a 2-byte size that counts itself,
    // and then 2-byte slots: 2 + 2 * 2 = 6 in the first, 2 + 3 * 2 = 8 in the second. The slots at
    // 16, 18 and 20 therefore hold 3, 4 and 0xFFFF.
    group.LegacyOrderOffset = 10;
    group.LegacyDeviceCount = 3;
    CurrentLegacyGroup = &group;
    struct Case {
        const char* name;
        UINT16 offset;
        CHAR16 key;
        UINT16 value;
    };
    // The device at 18 is 4: forwards it reports the 3 at 16, while backwards its neighbour is
    // 0xFFFF, so it reports itself and stays. The device at 16 moves backwards and reports the 4.
    const Case cases[] = {
        {"second device forwards", 18, u'+', 3},
        {"first device backwards", 16, u'-', 4},
        {"no move onto a disabled device", 18, u'-', 4},
        {"a disabled slot stays", 20, u'+', 0xFFFF},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        calls.clear();
        Control* control =
            MakeOption(OneOfOp({{OFF, 3}}, row.offset, 2), VARIABLE_NUMBER_LEGACY_ORDER);
        control->focused = 1;
        EXPECT_EQ(Key(control, 0, row.key), EFI_SUCCESS);
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].offset, row.offset);
        EXPECT_EQ(calls[0].value,
                  (Bytes{static_cast<UINT8>(row.value), static_cast<UINT8>(row.value >> 8)}));
        Destroy(control);
    }
    // Without a current group nothing moves and nothing is notified.
    CurrentLegacyGroup = nullptr;
    calls.clear();
    Control* control = MakeOption(OneOfOp({{OFF, 3}}, 18, 2), VARIABLE_NUMBER_LEGACY_ORDER);
    control->focused = 1;
    EXPECT_EQ(Key(control, 0, u'+'), EFI_SUCCESS);
    EXPECT_TRUE(calls.empty());
    Destroy(control);
}

} // namespace
