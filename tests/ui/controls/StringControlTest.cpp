// The string control: its line of prompt and stored text (cut with "..." where it is too wide,
// read only inside the question's bytes whatever they hold), and Enter opening the input pop-up
// whose confirmed text reaches the owner and an interactive question's callback.
#include "ui/controls/StringControl.h"

#include "forms/BrowserActions.h"
#include "tests/ui/controls/TextEntryTestSupport.h"

namespace {

constexpr UINT16 PROMPT = 40;
constexpr UINT16 HELP = 41;
constexpr UINT16 LONG_PROMPT = 42;
constexpr UINT32 VARIABLE = 2;
constexpr UINT16 OFFSET = 4;
constexpr UINT16 COLUMN = 2;
constexpr UINT16 ROW = 3;
constexpr UINT16 VALUE_COLUMN = COLUMN + 14;
constexpr EFI_HII_HANDLE FORM_SET_HANDLE = 0x21;

Bytes Utf16(const std::u16string& text, size_t size) {
    Bytes bytes(size, 0);
    for (size_t i = 0; i < text.size() && 2 * i + 1 < size; i++) {
        bytes[2 * i] = static_cast<uint8_t>(text[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return bytes;
}

class StringControlTest : public TextEntryTest {
protected:
    void SetUp() override {
        TextEntryTest::SetUp();
        InstallFormSet(FORM_SET_HANDLE, callback);
        OwnString(PROMPT, u"Asset Tag");
        OwnString(LONG_PROMPT, u"A prompt that is far too long for the line it stands on");
    }

    Control* MakeString(TextOpFields fields, UINT16 width = 50, const Bytes& condition = {}) {
        fields.opCode = EFI_IFR_STRING_OP;
        Control* control = Make(StringControlCreate,
                                Record(TextOp(fields), CONTROL_KIND_STRING, VARIABLE, condition),
                                &valueRecord.header);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, width, 1);
        return control;
    }

    RecordingCallback callback;
};

TEST_F(StringControlTest, InitializeTakesTheQuestionsFields) {
    Control* control = MakeString({EFI_IFR_STRING_OP, OFFSET, 40, PROMPT, HELP});
    auto* string = reinterpret_cast<StringControl*>(control);
    EXPECT_EQ(string->maxChars, 20);
    EXPECT_EQ(string->visibleChars, 20);
    EXPECT_EQ(string->valueOffset, 14);
    EXPECT_EQ(control->record.helpToken, HELP);
    Destroy(control);
    // A record without an op is refused.
    ControlRecord empty = RecordFor(nullptr, OWN_STRINGS_HANDLE, CONTROL_KIND_STRING);
    Destroy(Make(StringControlCreate, empty, nullptr, EFI_UNSUPPORTED));
}

TEST_F(StringControlTest, DrawsThePromptAndTheStoredText) {
    struct Case {
        const char* name;
        Bytes stored;
        UINT8 width;
        UINT16 prompt;
        bool focused;
        UINT16 lineWidth;
        std::u16string line;
        UINT8 valueAttribute;
    };
    const Case cases[] = {
        {"unfocused", Utf16(u"DB-0042", 40), 40, PROMPT, false, 50, u"Asset Tag     DB-0042",
         NORMAL_ATTRIBUTE},
        {"focused", Utf16(u"DB-0042", 40), 40, PROMPT, true, 50, u"Asset Tag     DB-0042",
         FOCUS_ATTRIBUTE},
        {"empty", Bytes(40, 0), 40, PROMPT, false, 50, u"Asset Tag", NORMAL_ATTRIBUTE},
        {"wider than the line ends in dots", Utf16(u"0123456789ABCDEFGHIJ", 40), 40, PROMPT, false,
         30, u"Asset Tag     0123456789A...", NORMAL_ATTRIBUTE},
        {"filling its bytes without a terminator", Utf16(u"ABCDEFGHIJKLMNOPQRST", 40), 40, PROMPT,
         false, 50, u"Asset Tag     ABCDEFGHIJKLMNOPQRST", NORMAL_ATTRIBUTE},
        {"an odd width keeps to its characters", Utf16(u"ABCDEFGHIJ", 40), 9, PROMPT, false, 50,
         u"Asset Tag     ABCD", NORMAL_ATTRIBUTE},
        {"a long prompt gives way to the value", Utf16(u"DB", 40), 40, LONG_PROMPT, false, 50,
         u"A prompt that DB", NORMAL_ATTRIBUTE},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        SetValue(CurrentValues, VARIABLE, OFFSET, row.stored);
        Control* control =
            MakeString({EFI_IFR_STRING_OP, OFFSET, row.width, row.prompt}, row.lineWidth);
        ControlTableOf(control)->SetFocus(control, row.focused ? 1 : 0);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        // The line runs to the control's width, spaces after the value.
        std::u16string line = row.line;
        line.resize(row.lineWidth - COLUMN, u' ');
        EXPECT_EQ(Row(ROW, COLUMN, line.size()), line);
        EXPECT_EQ(AttributeAt(VALUE_COLUMN, ROW), row.valueAttribute);
        Destroy(control);
    }
}

TEST_F(StringControlTest, AConditionGreysOrHidesTheLine) {
    SetValue(CurrentValues, VARIABLE, OFFSET, Utf16(u"DB", 40));
    SetValue(CurrentValues, 0, 0, {1});
    Control* greyed = MakeString({EFI_IFR_STRING_OP, OFFSET, 40, PROMPT}, 50, GreyedWhenSet());
    EXPECT_EQ(Draw(greyed), 3);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN, ROW), GREYED_ATTRIBUTE);
    EXPECT_EQ(ControlTableOf(greyed)->SetFocus(greyed, 1), EFI_UNSUPPORTED);
    Destroy(greyed);
    ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
    Control* hidden = MakeString({EFI_IFR_STRING_OP, OFFSET, 40, PROMPT}, 50, SuppressedWhenSet());
    EXPECT_EQ(Draw(hidden), EFI_UNSUPPORTED);
    EXPECT_EQ(Row(ROW, COLUMN, 9), u"         ");
    Destroy(hidden);
}

TEST_F(StringControlTest, EnterAsksAndAConfirmedTextReachesTheOwner) {
    SetValue(CurrentValues, VARIABLE, OFFSET, Utf16(u"old", 40));
    Control* control = MakeString({EFI_IFR_STRING_OP, OFFSET, 40, PROMPT, HELP, 0, 0, 0, 20});
    ControlTableOf(control)->SetFocus(control, 1);
    Script(Join({{{0, 0x08}}, Line(u"d tag")}));
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].variable, VARIABLE);
    EXPECT_EQ(calls[0].offset, OFFSET);
    EXPECT_EQ(calls[0].width, 40u);
    EXPECT_EQ(calls[0].value, Utf16(u"old tag", 40));
    EXPECT_EQ(control->editing, 0);
    EXPECT_TRUE(callback.keys.empty());
    // Escape leaves the owner unasked.
    Script(Join({Typed(u"xyz"), {EscapeKey()}}));
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_EQ(calls.size(), 1u);
    // Other keys are the frame's.
    EXPECT_EQ(Key(control, 0, u'a'), EFI_UNSUPPORTED);
    EXPECT_EQ(Tick(control), EFI_UNSUPPORTED);
    Destroy(control);
}

TEST_F(StringControlTest, AnInteractiveQuestionCallsTheFormSetBack) {
    TextOpFields fields{EFI_IFR_STRING_OP,        OFFSET, 40, PROMPT, HELP,
                        EFI_IFR_FLAG_INTERACTIVE, 0x4321};
    fields.opCode = EFI_IFR_STRING_OP;
    Bytes op = TextOp(fields);
    ControlRecord record = Record(op, CONTROL_KIND_STRING, VARIABLE);
    record.handle = FORM_SET_HANDLE;
    hii.strings[{FORM_SET_HANDLE, PROMPT}] = u"Asset Tag";
    Control* control = Make(StringControlCreate, record, &valueRecord.header);
    Script(Line(u"x"));
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(callback.keys, std::vector<UINT16>{0x4321});
    Destroy(control);
}

TEST_F(StringControlTest, AStoredTextBeyondItsMaximumOrItsVariableIsReadSafely) {
    // Twenty characters where the question allows eight: the pop-up starts from the first eight,
    // and Enter stores them, zero-filled to the question's width.
    SetValue(CurrentValues, VARIABLE, OFFSET, Utf16(u"ABCDEFGHIJKLMNOPQRST", 40));
    Control* control = MakeString({EFI_IFR_STRING_OP, OFFSET, 40, PROMPT, HELP, 0, 0, 0, 8});
    Script({EnterKey()});
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, Utf16(u"ABCDEFGH", 40));
    Destroy(control);
    // A question past the end of its variable's bytes reads as empty.
    Control* beyond = MakeString({EFI_IFR_STRING_OP, 0x200, 40, PROMPT});
    EXPECT_EQ(Draw(beyond), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 4), u"    ");
    Destroy(beyond);
    // A question of width 0 holds no text at all.
    Control* none = MakeString({EFI_IFR_STRING_OP, OFFSET, 0, PROMPT});
    EXPECT_EQ(Draw(none), EFI_SUCCESS);
    Script({EnterKey()});
    EXPECT_EQ(Key(none, 0, CHAR_ENTER), EFI_SUCCESS);
    Destroy(none);
}

} // namespace
