// The numeric control on the 80 x 25 screen, driven through its class table with scripted keys:
// the value it starts from (stored, default or clamped), typed entry that replaces the value,
// Backspace, Escape and the arrows, the range check on Enter, "+" and "-" stepping, its line in
// each state, and the records a broken question brings (minimum above maximum, step 0, an op cut
// short, a width wider than the value).
#include "ui/controls/NumericControl.h"

#include "bootflow/BootState.h"
#include "efi/SimpleTextInput.h"
#include "forms/PageLayout.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/ControlFactory.h"
#include "ui/Frame.h"
#include "ui/controls/ReferenceControl.h"

#include <algorithm>
#include <optional>

namespace {

constexpr UINT16 PROMPT = 40;
constexpr UINT16 HELP = 41;
constexpr UINT32 VARIABLE = 3;
constexpr UINT16 OFFSET = 6;
constexpr UINT16 COLUMN = 2;
constexpr UINT16 ROW = 4;
constexpr UINT16 VALUE_COLUMN = COLUMN + 14;
constexpr EFI_HII_HANDLE FORM_SET_HANDLE = 0x21;

// The default scheme's pairs of the edit field.
constexpr UINT8 PROMPT_ATTRIBUTE = 0x70 | 0x01;       // outputs 1 and 11
constexpr UINT8 PROMPT_FOCUS_ATTRIBUTE = 0x70 | 0x0F; // outputs 1 and 10
constexpr UINT8 VALUE_FOCUS_ATTRIBUTE = 0x10 | 0x0F;  // outputs 15 and 6
constexpr UINT8 VALUE_EDIT_ATTRIBUTE = 0x10 | 0x0F;   // outputs 15 and 13

struct Limits {
    UINT16 minimum;
    UINT16 maximum;
    UINT16 step;
    UINT16 defaultValue = 0;
};

Bytes NumericOp(UINT8 width, Limits limits, UINT8 flags = 0, UINT16 key = 0) {
    IfrBuilder ifr;
    ifr.Numeric(OFFSET, width, PROMPT, HELP, limits.defaultValue);
    Bytes op = ifr.ops();
    op[9] = flags;
    PutUint16(op, 10, key);
    PutUint16(op, 12, limits.minimum);
    PutUint16(op, 14, limits.maximum);
    PutUint16(op, 16, limits.step);
    return op;
}

// A scripted key: a character, or a scan code.
struct Press {
    UINT16 scanCode;
    CHAR16 character;
};
constexpr Press ENTER = {0, 0x0D};
constexpr Press ESCAPE = {SCAN_ESC, 0};
constexpr Press BACKSPACE = {0, u'\b'};
constexpr Press UP = {SCAN_UP, 0};
constexpr Press LEFT = {SCAN_LEFT, 0};
constexpr Press PLUS = {0, u'+'};
constexpr Press MINUS = {0, u'-'};
constexpr Press Char(CHAR16 character) {
    return {0, character};
}

class NumericControlTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        OwnString(PROMPT, u"Fan Target Temperature");
    }

    Control* MakeNumeric(const Bytes& op, NotifyRecord* record = nullptr,
                         EFI_STATUS expected = EFI_SUCCESS) {
        Control* control = Make(NumericControlCreate, Record(op, CONTROL_KIND_NUMERIC, VARIABLE),
                                record != nullptr ? record : &valueRecord.header, expected);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, 60, 1);
        return control;
    }
    static NumericControl* AsNumeric(Control* control) {
        return reinterpret_cast<NumericControl*>(control);
    }
    static std::u16string Text(Control* control) { return AsNumeric(control)->field.text; }
    void Store(UINT16 value) {
        SetValue(CurrentValues, VARIABLE, OFFSET, {UINT8(value), UINT8(value >> 8)});
    }
    std::vector<UINT32> Notified() const {
        std::vector<UINT32> values;
        for (const NotifyCall& call : calls) {
            UINT32 value = 0;
            std::memcpy(&value, call.value.data(), std::min<size_t>(call.value.size(), 4));
            values.push_back(value);
        }
        return values;
    }
};

TEST_F(NumericControlTest, StartsFromTheStoredValueOrTheDefaultOrTheBound) {
    struct Case {
        const char* name;
        Limits limits;
        UINT16 stored;
        std::optional<UINT16> storedDefault;
        std::u16string shown;
    };
    const Case cases[] = {
        {"stored value in range", {0, 255, 1, 7}, 100, {}, u"100"},
        {"stored value below: the cached default", {10, 90, 1, 50}, 5, 40, u"40"},
        {"default below as well: the IFR default", {10, 90, 1, 50}, 5, 3, u"50"},
        {"stored value above, default above: the maximum", {10, 90, 1, 50}, 200, 95, u"90"},
        {"no default cached: the stored value clamped", {10, 90, 1, 50}, 200, {}, u"90"},
        {"minimum above maximum: the maximum", {90, 10, 1, 95}, 50, {}, u"10"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Store(row.stored);
        if (row.storedDefault) {
            SetValue(DefaultValues, VARIABLE, OFFSET,
                     {UINT8(*row.storedDefault), UINT8(*row.storedDefault >> 8)});
        }
        Control* control = MakeNumeric(NumericOp(2, row.limits));
        NumericControl* numeric = AsNumeric(control);
        EXPECT_EQ(Text(control), row.shown);
        EXPECT_EQ(numeric->field.maxChars, 6);
        EXPECT_EQ(numeric->field.visibleChars, 6);
        EXPECT_EQ(numeric->base, 10);
        EXPECT_EQ(numeric->minimum, row.limits.minimum);
        EXPECT_EQ(numeric->maximum, row.limits.maximum);
        EXPECT_EQ(numeric->step, row.limits.step);
        EXPECT_EQ(control->record.valueWidth, 2);
        // The cache keeps the stored value until the user commits one.
        EXPECT_EQ(Value(VARIABLE, OFFSET, 2), (Bytes{UINT8(row.stored), UINT8(row.stored >> 8)}));
        Destroy(control);
        ReleaseValueCache(&DefaultValues);
        ASSERT_EQ(BuildValueCache(&DefaultValues, nullptr), EFI_SUCCESS);
    }
}

TEST_F(NumericControlTest, ScriptedKeys) {
    struct Case {
        const char* name;
        UINT8 width;
        Limits limits;
        UINT16 stored;
        std::vector<Press> keys;
        std::u16string text;
        std::vector<UINT32> notified;
        EFI_STATUS lastResult;
        UINT8 editing;
    };
    const Case cases[] = {
        {"the first digit replaces the value",
         1,
         {0, 255, 1},
         100,
         {Char('7')},
         u"7",
         {},
         EFI_UNSUPPORTED,
         1},
        {"digits append",
         1,
         {0, 255, 1},
         100,
         {Char('7'), Char('5')},
         u"75",
         {},
         EFI_UNSUPPORTED,
         1},
        {"Enter commits",
         1,
         {0, 255, 1},
         100,
         {Char('7'), Char('5'), ENTER},
         u"75",
         {75},
         EFI_SUCCESS,
         0},
        {"a fourth digit in a one-byte field is ignored",
         1,
         {0, 999, 1},
         100,
         {Char('1'), Char('2'), Char('3'), Char('4')},
         u"123",
         {},
         EFI_UNSUPPORTED,
         1},
        {"out of range on Enter: the old text comes back",
         1,
         {0, 255, 1},
         100,
         {Char('5'), Char('0'), Char('0'), ENTER},
         u"100",
         {},
         EFI_SUCCESS,
         0},
        {"below the minimum on Enter",
         1,
         {20, 255, 1},
         100,
         {Char('5'), ENTER},
         u"100",
         {},
         EFI_SUCCESS,
         0},
        {"Enter on an empty text commits the minimum",
         1,
         {4, 255, 1},
         100,
         {BACKSPACE, BACKSPACE, BACKSPACE, ENTER},
         u"4",
         {4},
         EFI_SUCCESS,
         0},
        {"Backspace drops the last digit",
         1,
         {0, 255, 1},
         100,
         {BACKSPACE},
         u"10",
         {},
         EFI_UNSUPPORTED,
         1},
        {"Escape restores", 1, {0, 255, 1}, 100, {Char('9'), ESCAPE}, u"100", {}, EFI_SUCCESS, 0},
        {"Escape without an edit is left to the page",
         1,
         {0, 255, 1},
         100,
         {ESCAPE},
         u"100",
         {},
         EFI_UNSUPPORTED,
         0},
        {"an arrow commits the edit",
         1,
         {0, 255, 1},
         100,
         {Char('9'), UP},
         u"9",
         {9},
         EFI_UNSUPPORTED,
         0},
        {"left and right commit too",
         1,
         {0, 255, 1},
         100,
         {Char('8'), LEFT},
         u"8",
         {8},
         EFI_UNSUPPORTED,
         0},
        {"a letter is no decimal digit",
         1,
         {0, 255, 1},
         100,
         {Char('a')},
         u"100",
         {},
         EFI_UNSUPPORTED,
         0},
        {"plus steps and commits", 1, {1, 10, 3}, 7, {PLUS}, u"10", {10}, EFI_UNSUPPORTED, 0},
        {"plus past the maximum does nothing",
         1,
         {1, 10, 3},
         8,
         {PLUS},
         u"8",
         {},
         EFI_UNSUPPORTED,
         0},
        {"plus on the maximum does nothing",
         1,
         {1, 10, 3},
         10,
         {PLUS},
         u"10",
         {},
         EFI_UNSUPPORTED,
         0},
        {"minus steps down", 1, {1, 10, 3}, 7, {MINUS, MINUS}, u"1", {4, 1}, EFI_UNSUPPORTED, 0},
        {"minus below the minimum does nothing",
         1,
         {1, 10, 3},
         3,
         {MINUS},
         u"3",
         {},
         EFI_UNSUPPORTED,
         0},
        {"step 0 leaves plus and minus alone",
         1,
         {0, 255, 0},
         100,
         {PLUS, MINUS},
         u"100",
         {},
         EFI_UNSUPPORTED,
         0},
        {"no stepping during an edit",
         1,
         {0, 255, 1},
         100,
         {Char('5'), PLUS},
         u"5",
         {},
         EFI_UNSUPPORTED,
         1},
        {"minimum above maximum refuses every entry",
         1,
         {90, 10, 1},
         50,
         {Char('5'), ENTER, PLUS, MINUS},
         u"0",
         {},
         EFI_UNSUPPORTED,
         0},
        {"a number past 32 bits does not wrap into the range",
         4,
         {0, 100, 1},
         7,
         {Char('4'), Char('2'), Char('9'), Char('4'), Char('9'), Char('6'), Char('7'), Char('2'),
          Char('9'), Char('7'), ENTER},
         u"7",
         {},
         EFI_SUCCESS,
         0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        calls.clear();
        SetValue(CurrentValues, VARIABLE, OFFSET, Bytes(row.width, 0));
        Store(row.stored);
        Control* control = MakeNumeric(NumericOp(row.width, row.limits));
        ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
        EFI_STATUS result = EFI_SUCCESS;
        for (const Press& press : row.keys) {
            result = Key(control, press.scanCode, press.character);
        }
        EXPECT_EQ(result, row.lastResult);
        EXPECT_EQ(Text(control), row.text);
        EXPECT_EQ(Notified(), row.notified);
        EXPECT_EQ(control->editing, row.editing);
        for (const NotifyCall& call : calls) {
            EXPECT_EQ(call.variable, VARIABLE);
            EXPECT_EQ(call.offset, OFFSET);
            EXPECT_EQ(call.width, row.width);
        }
        Destroy(control);
    }
}

TEST_F(NumericControlTest, AnEnterWithNothingToUndoStaysAnEnter) {
    // Every value lies outside a range whose minimum exceeds its maximum; the Enter that finds
    // no edit to undo goes back to the page as the Enter it was, not as an Escape.
    Control* control = MakeNumeric(NumericOp(1, {90, 10, 1}));
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    InputEvent event = KeyEvent(0, 0x0D);
    EXPECT_EQ(control->object.table->HandleEvent(&control->object, &event), EFI_UNSUPPORTED);
    EXPECT_EQ(event.kind, EVENT_KEY);
    EXPECT_EQ(event.key, KeyEvent(0, 0x0D).key);
    EXPECT_TRUE(calls.empty());
    // During an edit the Escape undoes it and is reported as handled.
    Key(control, 0, u'5');
    event = KeyEvent(0, 0x0D);
    EXPECT_EQ(control->object.table->HandleEvent(&control->object, &event), EFI_SUCCESS);
    EXPECT_EQ(Text(control), u"0");
    Destroy(control);
}

TEST_F(NumericControlTest, DrawsPromptAndValueInEachState) {
    struct Case {
        const char* name;
        bool focused;
        bool editing;
        std::u16string value;
        UINT8 promptAttribute;
        UINT8 valueAttribute;
    };
    const Case cases[] = {
        {"unfocused", false, false, u"100   ", PROMPT_ATTRIBUTE, PROMPT_ATTRIBUTE},
        {"focused", true, false, u"100   ", PROMPT_FOCUS_ATTRIBUTE, VALUE_FOCUS_ATTRIBUTE},
        {"editing", true, true, u"4     ", PROMPT_FOCUS_ATTRIBUTE, VALUE_EDIT_ATTRIBUTE},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        Store(100);
        Control* control = MakeNumeric(NumericOp(2, {0, 999, 1}));
        ControlTableOf(control)->SetFocus(control, row.focused ? 1 : 0);
        if (row.editing) {
            Key(control, 0, u'4');
        }
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        // The prompt is cut to the value offset less the column, as every question line is.
        EXPECT_EQ(Row(ROW, COLUMN, 14), u"Fan Target T  ");
        EXPECT_EQ(AttributeAt(COLUMN, ROW), row.promptAttribute);
        EXPECT_EQ(Row(ROW, VALUE_COLUMN, 7), row.value + u" ");
        UINT8 expectedValue = row.valueAttribute;
        EXPECT_EQ(AttributeAt(VALUE_COLUMN, ROW), expectedValue);
        EXPECT_EQ(AttributeAt(VALUE_COLUMN + 5, ROW), expectedValue);
        EXPECT_EQ(AttributeAt(VALUE_COLUMN + 6, ROW), TEST_BACKGROUND);
        EXPECT_EQ(firmware().console().rowText(ROW).substr(VALUE_COLUMN, 3),
                  row.value.substr(0, 3));
        Destroy(control);
    }
}

TEST_F(NumericControlTest, GreyedAndHiddenQuestions) {
    auto make = [this](const Bytes& condition) {
        ControlRecord record =
            Record(NumericOp(1, {0, 255, 1}), CONTROL_KIND_NUMERIC, VARIABLE, condition);
        record.conditionVariable = 5;
        Control* control = Make(NumericControlCreate, record, nullptr);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        return control;
    };
    ExpectGreyedAndHidden(make, COLUMN, VALUE_COLUMN, ROW);
}

TEST_F(NumericControlTest, InteractiveQuestionsCallTheFormSetAfterTheChange) {
    RecordingCallback callback;
    InstallFormSet(FORM_SET_HANDLE, callback);
    ControlRecord record = Record(NumericOp(1, {0, 255, 5}, EFI_IFR_FLAG_INTERACTIVE, 0x4321),
                                  CONTROL_KIND_NUMERIC, VARIABLE);
    record.handle = FORM_SET_HANDLE;
    Control* control = Make(NumericControlCreate, record, &valueRecord.header);
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    Key(control, 0, u'+');
    Key(control, 0, u'9');
    Key(control, 0, 0x0D);
    EXPECT_EQ(Notified(), (std::vector<UINT32>{5, 9}));
    EXPECT_EQ(callback.keys, (std::vector<UINT16>{0x4321, 0x4321}));
    Destroy(control);
}

TEST_F(NumericControlTest, BrokenRecords) {
    // An op cut short of its limits is unusable; the factory then discards the control.
    Bytes shortOp = NumericOp(1, {0, 255, 1});
    shortOp.resize(16);
    Control* control = MakeNumeric(shortOp, nullptr, EFI_UNSUPPORTED);
    Destroy(control);
    // A width wider than the value: the owner reads `width` bytes, the value zero-extended.
    SetValue(CurrentValues, VARIABLE, OFFSET, Bytes(8, 0));
    control = MakeNumeric(NumericOp(8, {0, 60000, 1}));
    EXPECT_EQ(AsNumeric(control)->field.maxChars, 24);
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    Key(control, 0, u'+');
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].value, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    Destroy(control);
    // Width 0 holds no characters: typing changes nothing.
    control = MakeNumeric(NumericOp(0, {0, 255, 1}));
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(Key(control, 0, u'5'), EFI_UNSUPPORTED);
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    Destroy(control);
}

TEST_F(NumericControlTest, LosingTheFocusEndsTheEditKeepingTheText) {
    Store(100);
    Control* control = MakeNumeric(NumericOp(1, {0, 255, 1}));
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    Key(control, 0, u'4');
    ASSERT_EQ(control->editing, 1);
    EXPECT_EQ(ControlTableOf(control)->SetFocus(control, 0), EFI_SUCCESS);
    EXPECT_EQ(control->editing, 0);
    EXPECT_EQ(Text(control), u"4");
    EXPECT_TRUE(calls.empty());
    Destroy(control);
}

TEST_F(NumericControlTest, TheFactoryWiresTheValueToTheCache) {
    UiObject* object = nullptr;
    ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
    Frame* frame = reinterpret_cast<Frame*>(object);
    frame->pageNumber = 1;
    FrameLayout layout = {0, 40, 10, 3, 1, 0x00, 0x70, 0, 0};
    ASSERT_EQ(object->table->Initialize(object, &layout), EFI_SUCCESS);
    Store(100);
    ControlRecord record = Record(NumericOp(2, {0, 999, 1}), CONTROL_KIND_NUMERIC, VARIABLE);
    record.flags |= CONTROL_FLAG_RESET_REQUIRED;
    ResetRequired = FALSE;
    EXPECT_EQ(FrameTableOf(frame)->AddControl(frame, &record), EFI_SUCCESS);
    EXPECT_TRUE(FocusControl(frame, 0));
    for (CHAR16 character : std::u16string(u"42\r")) {
        InputEvent event = KeyEvent(0, character);
        (void)object->table->HandleEvent(object, &event);
    }
    EXPECT_EQ(Value(VARIABLE, OFFSET, 2), (Bytes{42, 0}));
    EXPECT_TRUE(ResetRequired);
    ResetRequired = FALSE;
    object->table->Destroy(object, TRUE);
}

} // namespace
