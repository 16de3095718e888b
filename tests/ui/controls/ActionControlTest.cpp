// The action control: its prompt cut to the control's width in the normal, focused and greyed
// colours, and Enter handing the control's record to its notify.
#include "ui/controls/ActionControl.h"

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/ReferenceControl.h"

namespace {

// Exercises a one-line control that shows a prompt and reacts to Enter. MakeAction builds it from
// a fixed op and an optional condition, and leaves its width to the tests. The value cached for
// the condition's variable decides whether the control is drawn normally, greyed or not at all.
// Key events go straight to the control, and the fixture's recorder collects the notify calls in
// `calls`.
constexpr UINT16 PROMPT = 0x15;
constexpr UINT16 HELP = 0x16;
constexpr UINT32 CONDITION_VARIABLE = 5;

// The action record: 16-bit 0, prompt token, help token, 16-bit 0.
const Bytes ACTION_OP = {0, 0, PROMPT, 0, HELP, 0, 0, 0};

class ActionControlTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        OwnString(PROMPT, u"Save Changes and Exit");
    }

    // The notify record is null on purpose, so that a record reaching the recorder can only have
    // come from the control. With an empty condition, record.condition is 0 and the condition
    // variable has no effect.
    Control* MakeAction(const Bytes& condition = {}) {
        ControlRecord record = Record(ACTION_OP, CONTROL_KIND_ACTION, 0, condition);
        record.conditionVariable = CONDITION_VARIABLE;
        Control* control = Make(ActionControlCreate, record, nullptr);
        ControlTableOf(control)->SetPosition(control, 3, 4);
        return control;
    }
};

TEST_F(ActionControlTest, DrawsThePromptCutToItsWidth) {
    struct Case {
        const char* name;
        UINT16 width;
        bool focused;
        UINT8 conditionValue;
        std::u16string expected;
        UINT8 attribute;
        EFI_STATUS drawn;
    };
    // "Save Changes and Exit" has 21 characters and fits in 40 cells; a width of 12 ends just
    // after "Save Changes" (4 + 1 + 7).
    const Case cases[] = {
        {"whole prompt", 40, false, 0, u"Save Changes and Exit", NORMAL_ATTRIBUTE, EFI_SUCCESS},
        {"focused", 40, true, 0, u"Save Changes and Exit", FOCUS_ATTRIBUTE, EFI_SUCCESS},
        {"cut to the width", 12, false, 0, u"Save Changes", NORMAL_ATTRIBUTE, EFI_SUCCESS},
        {"greyed", 40, false, 1, u"Save Changes and Exit", GREYED_ATTRIBUTE, DRAWN_GREYED},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh screen for each case keeps text painted by the previous control from passing as
        // this one's.
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        // The same grey-out condition is used in each case; only this byte changes, with 0 leaving
        // the control normal and 1 greying it.
        SetValue(CurrentValues, CONDITION_VARIABLE, 0, {row.conditionValue});
        Control* control = MakeAction(GreyedWhenSet());
        EXPECT_EQ(control->record.helpToken, HELP);
        ControlTableOf(control)->SetSize(control, row.width, 1);
        ControlTableOf(control)->SetFocus(control, row.focused ? 1 : 0);
        // A greyed control is painted, but its Draw answers DRAWN_GREYED, so a caller must not
        // take every status other than EFI_SUCCESS for "nothing drawn".
        EXPECT_EQ(Draw(control), row.drawn);
        EXPECT_EQ(Row(4, 3, row.expected.size() + 1), row.expected + u" ");
        EXPECT_EQ(AttributeAt(3, 4), row.attribute);
        Destroy(control);
    }
}

TEST_F(ActionControlTest, HiddenActionDrawsNothingAndTakesNoFocus) {
    SetValue(CurrentValues, CONDITION_VARIABLE, 0, {1});
    Control* control = MakeAction(SuppressedWhenSet());
    ControlTableOf(control)->SetSize(control, 40, 1);
    // Suppression is stronger than greying: Draw is refused as well as focus, and the cells stay
    // blank.
    EXPECT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_UNSUPPORTED);
    EXPECT_EQ(Draw(control), EFI_UNSUPPORTED);
    EXPECT_EQ(Row(4, 3, 4), u"    ");
    Destroy(control);
}

TEST_F(ActionControlTest, EnterHandsTheRecordToTheNotify) {
    // Neither size nor focus is set here: the action control takes Enter without them, while the
    // date control leaves keys alone until it is focused.
    Control* control = MakeAction();
    EXPECT_EQ(Tick(control), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(control, SCAN_UP), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(control, 0, u'+'), EFI_UNSUPPORTED);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    ASSERT_EQ(calls.size(), 1U);
    // The notify gets the address of the record inside the control, cast to NotifyRecord, so the
    // pointer is good only until the control is destroyed. The recorder reads payloads only from
    // the fixture's own records, hence the comparison by address.
    EXPECT_EQ(calls[0].record, reinterpret_cast<NotifyRecord*>(&control->record));
    // Without a notify Enter is still taken.
    control->object.table->SetNotify(&control->object, nullptr, nullptr, nullptr);
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    // The count is still 1: Enter was consumed, but nobody was told.
    EXPECT_EQ(calls.size(), 1U);
    Destroy(control);
}

} // namespace
