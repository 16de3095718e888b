// The password control and its dialog, with the factory's owner routine storing what it reports:
// the current password checked against its one-way form, the new one twice, a mismatch or a wrong
// length refused with its message, an empty one clearing the field, the drive passwords the
// platform keeps, and never a typed password on the screen or in the variable.
#include "ui/controls/PasswordControl.h"

#include "core/PasswordEncoder.h"
#include "tests/ui/controls/TextEntryTestSupport.h"
#include "ui/ControlFactory.h"
#include "ui/Frame.h"
#include "ui/controls/StringControl.h"

namespace {

constexpr UINT16 PROMPT = 40;
constexpr UINT16 HELP = 41;
constexpr UINT32 VARIABLE = 0;
constexpr UINT16 OFFSET = 59;
// The field's size is in bytes: 40 bytes hold 20 characters of two bytes each.
constexpr UINTN FIELD = 40;
constexpr UINT16 COLUMN = 2;
constexpr UINT16 ROW = 3;

// The stored form of a password: its characters zero-padded to the field, encoded.
Bytes OneWay(const std::u16string& text) {
    Bytes field(FIELD, 0);
    for (size_t i = 0; i < text.size(); i++) {
        field[2 * i] = static_cast<uint8_t>(text[i]);
        field[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    EncodePassword(field.data(), field.size());
    return field;
}

class PasswordControlTest : public TextEntryTest {
protected:
    void SetUp() override {
        TextEntryTest::SetUp();
        OwnString(PROMPT, u"Administrator Password");
        OwnString(TOKEN_CURRENT_PASSWORD, u"Enter Current Password");
        OwnString(TOKEN_NEW_PASSWORD, u"Enter New Password");
        OwnString(TOKEN_CONFIRM_PASSWORD, u"Confirm New Password");
        OwnString(TOKEN_WRONG_PASSWORD, u"Invalid Password");
        OwnString(TOKEN_PASSWORD_ERROR_TITLE, u"Error");
        OwnString(TOKEN_PASSWORD_LENGTH, u"Wrong length");
        OwnString(64, u"Ok");
        // What the screen showed while the dialog ran.
        watch = [this] {
            for (UINTN row = 0; row < ScreenRows; row++) {
                seen.push_back(Row(row));
            }
        };
    }

    // The control as the factory wires it: the shared NOTIFY_STRING record, encode flag set.
    Control* MakePassword(UINT32 variable = VARIABLE, UINT16 offset = OFFSET, UINT8 minSize = 4) {
        Bytes op = TextOp({EFI_IFR_PASSWORD_OP, offset, FIELD, PROMPT, HELP, 0, 0, minSize, 20});
        Control* control =
            Make(PasswordControlCreate, Record(op, CONTROL_KIND_PASSWORD, variable), nullptr);
        // Takes the place of a recorder: OnStringChanged does the storing, so the tests can read
        // the result back from the variable.
        control->object.table->SetNotify(&control->object, nullptr, OnStringChanged,
                                         &StringNotify.value.header);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, 50, 1);
        return control;
    }

    // Searches one screen row at a time and minds upper and lower case, so text broken over two
    // rows would not be found.
    bool Saw(const std::u16string& text) const {
        for (const std::u16string& row : seen) {
            if (row.find(text) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::u16string> seen;
};

TEST_F(PasswordControlTest, ShowsOnlyItsPrompt) {
    SetValue(CurrentValues, VARIABLE, OFFSET, OneWay(u"abcd"));
    Control* control = MakePassword();
    EXPECT_EQ(control->record.helpToken, HELP);
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, COLUMN, 30), u"Administrator Password        ");
    EXPECT_EQ(AttributeAt(COLUMN, ROW), NORMAL_ATTRIBUTE);
    ControlTableOf(control)->SetFocus(control, 1);
    Draw(control);
    EXPECT_EQ(AttributeAt(COLUMN, ROW), FOCUS_ATTRIBUTE);
    // Typed characters are refused even with the focus; they are taken by the dialog that Enter
    // opens.
    EXPECT_EQ(Key(control, 0, u'a'), EFI_UNSUPPORTED);
    Destroy(control);
}

TEST_F(PasswordControlTest, TheDialogStoresOnlyTheOneWayForm) {
    struct Case {
        const char* name;
        std::u16string stored; // empty: none set
        std::vector<EFI_INPUT_KEY> keys;
        Bytes field; // what the field holds afterwards
        std::u16string message;
    };
    const std::u16string NINETEEN = u"abcdefghij123456789";
    const std::u16string TWENTY = NINETEEN + u"0";
    // The minimum is 4, so three characters are refused right after the first entry: the script
    // has no second line, just the Enter that closes the message. 19 characters pass, while 20,
    // which would fill all 40 bytes, do not. An empty new password is exempt from the minimum and
    // leaves zeros in the field, not the encoded form of an empty text.
    const Case cases[] = {
        {"new password set", u"", Join({Line(u"abcd"), Line(u"abcd")}), OneWay(u"abcd"), u""},
        {"confirmation differs", u"", Join({Line(u"abcd"), Line(u"abce"), {EnterKey()}}),
         Bytes(FIELD, 0), u"Invalid Password"},
        {"shorter than the minimum", u"", Join({Line(u"abc"), {EnterKey()}}), Bytes(FIELD, 0),
         u"Wrong length"},
        {"19 characters", u"", Join({Line(NINETEEN), Line(NINETEEN)}), OneWay(NINETEEN), u""},
        {"20 characters", u"", Join({Line(TWENTY), {EnterKey()}}), Bytes(FIELD, 0),
         u"Wrong length"},
        {"cancelled new password", u"", Join({Typed(u"abcd"), {EscapeKey()}}), Bytes(FIELD, 0),
         u""},
        {"cancelled confirmation", u"", Join({Line(u"abcd"), Typed(u"ab"), {EscapeKey()}}),
         Bytes(FIELD, 0), u""},
        {"current given, new set", u"old1", Join({Line(u"old1"), Line(u"new2"), Line(u"new2")}),
         OneWay(u"new2"), u""},
        {"current wrong", u"old1", Join({Line(u"old2"), {EnterKey()}}), OneWay(u"old1"),
         u"Invalid Password"},
        {"current cancelled", u"old1", {EscapeKey()}, OneWay(u"old1"), u""},
        {"an empty new password clears it", u"old1", Join({Line(u"old1"), Line(u""), Line(u"")}),
         Bytes(FIELD, 0), u""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        seen.clear();
        // All zeros mean that no password is set, so the dialog goes straight to the new one.
        SetValue(CurrentValues, VARIABLE, OFFSET,
                 row.stored.empty() ? Bytes(FIELD, 0) : OneWay(row.stored));
        Control* control = MakePassword();
        // The keys are queued beforehand because the dialog reads them itself during the Key call
        // that follows.
        Script(row.keys);
        EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
        // Keys left over would mean that the dialog ended earlier or asked fewer questions than
        // the row expects.
        EXPECT_FALSE(KeysLeft());
        EXPECT_EQ(Value(VARIABLE, OFFSET, FIELD), row.field);
        EXPECT_EQ(control->editing, 0);
        if (!row.message.empty()) {
            EXPECT_TRUE(Saw(row.message));
        }
        // Nothing typed ever showed; the pop-ups showed asterisks.
        EXPECT_FALSE(Saw(u"abc"));
        EXPECT_FALSE(Saw(u"old"));
        // The prompts contain "New" with a capital, so they do not match this lower-case piece of
        // the typed "new2".
        EXPECT_FALSE(Saw(u"new"));
        Destroy(control);
    }
}

TEST_F(PasswordControlTest, AOneWayFormBeginningWithAZeroCharacterIsStillAsked) {
    Bytes field(FIELD, 0);
    // Byte 7 is the upper half of the fourth character, so the first three characters are zero and
    // the field is still not empty. A check of the first character alone would take it for no
    // password and skip the question for the current one.
    field[7] = 0x5A;
    SetValue(CurrentValues, VARIABLE, OFFSET, field);
    Control* control = MakePassword();
    Script(Join({Line(u"abcd"), {EnterKey()}}));
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_TRUE(Saw(u"Enter Current Password"));
    EXPECT_TRUE(Saw(u"Invalid Password"));
    EXPECT_EQ(Value(VARIABLE, OFFSET, FIELD), field);
    Destroy(control);
}

TEST_F(PasswordControlTest, TheDrivePasswordsAreThePlatforms) {
    // Drive record: first password set (field at 4), second not (field at 12).
    Bytes record(96, 0);
    record[4] = 1;
    SetValue(CurrentValues, VARIABLE_NUMBER_DRIVE_PASSWORD, 0, record);
    // A set first password cannot be confirmed: the answer is refused.
    Control* first = MakePassword(VARIABLE_NUMBER_DRIVE_PASSWORD, DRIVE_FIRST_PASSWORD_OFFSET);
    // One entry and one Enter for the message: the refusal comes before a new password is asked
    // for.
    Script(Join({Line(u"abcd"), {EnterKey()}}));
    EXPECT_EQ(Key(first, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_TRUE(Saw(u"Invalid Password"));
    EXPECT_EQ(Value(VARIABLE_NUMBER_DRIVE_PASSWORD, 0, 96), record);
    Destroy(first);
    // The second one is not set: the new one is asked for, and the record goes back as it was.
    seen.clear();
    // From offset 56 the 40-byte field ends exactly with the 96-byte record.
    Control* second = MakePassword(VARIABLE_NUMBER_DRIVE_PASSWORD, 56);
    Script(Join({Line(u"abcd"), Line(u"abcd")}));
    EXPECT_EQ(Key(second, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_FALSE(Saw(u"Enter Current Password"));
    EXPECT_TRUE(Saw(u"Confirm New Password"));
    // Even a confirmed new password leaves all 96 bytes unchanged, so it appears in the record
    // neither as typed nor encoded.
    EXPECT_EQ(Value(VARIABLE_NUMBER_DRIVE_PASSWORD, 0, 96), record);
    Destroy(second);
}

TEST_F(PasswordControlTest, TheFactoryMakesBothTextQuestions) {
    struct Case {
        UINT16 kind;
        UINT8 opCode;
        // Held as a bare address, because the test compares just the identity of the table.
        const void* table;
        NotifyFunction notify;
        NotifyRecord* record;
    };
    const Case cases[] = {
        {CONTROL_KIND_PASSWORD, EFI_IFR_PASSWORD_OP, &PasswordControlTable, OnStringChanged,
         &StringNotify.value.header},
        {CONTROL_KIND_STRING, EFI_IFR_STRING_OP, &StringControlTable, OnValueChanged,
         &ValueNotify.header},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.kind);
        UiObject* object = nullptr;
        ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
        FrameLayout layout = {0, 52, 18, 3, 0, 0x01, 0x70, 0, 0};
        ASSERT_EQ(object->table->Initialize(object, &layout), EFI_SUCCESS);
        auto* frame = reinterpret_cast<Frame*>(object);
        Bytes op = TextOp({row.opCode, OFFSET, FIELD, PROMPT, HELP});
        ControlRecord record = Record(op, row.kind, VARIABLE);
        ASSERT_EQ(FrameAddControl(frame, &record), EFI_SUCCESS);
        ASSERT_EQ(frame->count, 1u);
        Control* control = frame->controls[0];
        EXPECT_EQ(static_cast<const void*>(control->object.table), row.table);
        // The function and its record are checked as a pair. The password's pair is the one
        // MakePassword sets, with which the field ends up holding the encoded form; the string
        // question gets a different one.
        EXPECT_EQ(control->object.notify, row.notify);
        EXPECT_EQ(control->object.notifyRecord, row.record);
        EXPECT_EQ(control->height, 1);
        EXPECT_EQ(control->width, 50);
        object->table->Destroy(object, TRUE);
    }
}

} // namespace
