// The message box and its pop-up base on the 80 x 25 screen: its size from the message and the
// caption, the button area of each style, the keys it answers, and the screen it puts back.
#include "ui/MessageBox.h"

#include "core/ColorScheme.h"
#include "tests/ui/UiTestSupport.h"

namespace {

constexpr UINT16 CAPTION = 30;
constexpr UINT16 TEXT = 31;
constexpr UINT16 LONG_TEXT = 32;

class MessageBoxTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        OwnString(CAPTION, u"Exit");
        OwnString(TEXT, u"Save now?");
        OwnString(LONG_TEXT, u"A message that is much wider than forty-one cells of the screen");
        OwnString(TOKEN_BUTTON_OK, u"Ok");
        OwnString(TOKEN_BUTTON_CANCEL, u"Cancel");
        OwnString(TOKEN_BUTTON_YES, u"Yes");
        OwnString(TOKEN_BUTTON_NO, u"Absolutely not");
    }

    MessageBox* MakeBox(UINT16 token, UINT8 style) {
        message = {0, CAPTION, OWN_STRINGS_HANDLE, token};
        UiObject* object = nullptr;
        EXPECT_EQ(MessageBoxCreate(&object), EFI_SUCCESS);
        MessageBox* box = reinterpret_cast<MessageBox*>(object);
        ControlRecord record = RecordFor(&message);
        EXPECT_EQ(object->table->Initialize(object, &record), EFI_SUCCESS);
        MessageBoxTableOf(box)->SetButtons(box, style);
        object->table->SetNotify(object, this, Answered, &answer.header);
        return box;
    }

    static void EFIAPI Answered(void* context, UiObject*, NotifyRecord* record) {
        auto* test = static_cast<MessageBoxTest*>(context);
        test->answers.push_back(reinterpret_cast<NotifyAnswerRecord*>(record)->answer);
    }

    static void Destroy(MessageBox* box) {
        box->popup.control.object.table->Destroy(&box->popup.control.object, TRUE);
    }

    MessageBoxRecord message = {};
    NotifyAnswerRecord answer = {{NOTIFY_MESSAGE_BOX, sizeof(NotifyAnswerRecord)}, 9};
    std::vector<UINT64> answers;
};

TEST_F(MessageBoxTest, BoxIsCentredWithCaptionBodyAndButtons) {
    MessageBox* box = MakeBox(TEXT, MESSAGE_BUTTONS_OK_CANCEL);
    Control& control = box->popup.control;
    // "Save now?" is 9 cells: 13 wide; one line of body, 4 rows, 2 more for the buttons.
    EXPECT_EQ(control.width, 13);
    EXPECT_EQ(control.height, 7);
    control.object.table->Draw(&control.object);
    EXPECT_EQ(control.column, 33);
    EXPECT_EQ(control.row, 9);
    EXPECT_EQ(Row(9, 33, 13), u"┌─── Exit ──┐");
    EXPECT_EQ(Row(11, 33, 13), u"│ Save now? │");
    EXPECT_EQ(Row(13, 33, 13), u"├───────────┤");
    EXPECT_EQ(Row(14, 33, 13), u"│ Ok  Cancel│");
    EXPECT_EQ(Row(15, 33, 13), u"└───────────┘");
    UINT8 boxAttribute = ColorSchemeAttribute(2) | ColorSchemeAttribute(15);
    EXPECT_EQ(AttributeAt(35, 14), ColorSchemeAttribute(2));
    EXPECT_EQ(AttributeAt(41, 14), boxAttribute);
    EXPECT_EQ(firmware().console().rowText(11).substr(33, 13), u"│ Save now? │");
    Destroy(box);
    // The screen under the box is back.
    EXPECT_EQ(Row(11, 33, 13), std::u16string(13, u' '));
    EXPECT_EQ(AttributeAt(36, 11), TEST_BACKGROUND);
}

TEST_F(MessageBoxTest, LongMessageWrapsInTheWidestBox) {
    MessageBox* box = MakeBox(LONG_TEXT, MESSAGE_BUTTONS_YES_NO);
    EXPECT_EQ(box->popup.control.width, MESSAGE_BOX_MAX_WIDTH);
    EXPECT_EQ(box->body->control.width, MESSAGE_BOX_MAX_WIDTH - 2);
    // Two lines of body: 2 + 4 + 2.
    EXPECT_EQ(box->popup.control.height, 8);
    box->popup.control.object.table->Draw(&box->popup.control.object);
    // The second button is cut to 10 cells.
    UINTN row = box->popup.control.row + 6;
    UINTN second = box->popup.control.column + 2 * (45 / 3) - 2;
    EXPECT_EQ(Row(row, second, 11), u"Absolutely ");
    Destroy(box);
}

TEST_F(MessageBoxTest, KeysMoveTheChoiceAndAnswer) {
    struct Case {
        const char* name;
        UINT8 style;
        std::vector<InputEvent> keys;
        std::vector<UINT64> answers;
        UINT8 choice;
        bool lastConsumed;
    };
    const Case cases[] = {
        {"enter on the first", MESSAGE_BUTTONS_YES_NO, {KeyEvent(0, CHAR_ENTER)}, {0}, 0, false},
        {"right then enter",
         MESSAGE_BUTTONS_YES_NO,
         {KeyEvent(SCAN_RIGHT), KeyEvent(0, CHAR_ENTER)},
         {1},
         1,
         false},
        {"left twice",
         MESSAGE_BUTTONS_OK_CANCEL,
         {KeyEvent(SCAN_LEFT), KeyEvent(SCAN_LEFT)},
         {},
         0,
         false},
        {"a single button ignores right",
         MESSAGE_BUTTONS_OK,
         {KeyEvent(SCAN_RIGHT), KeyEvent(0, CHAR_ENTER)},
         {0},
         0,
         false},
        {"escape answers the second", MESSAGE_BUTTONS_OK, {KeyEvent(SCAN_ESC)}, {1}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        MessageBox* box = MakeBox(TEXT, c.style);
        UiObject* object = &box->popup.control.object;
        InputEvent event = {};
        for (InputEvent key : c.keys) {
            event = key;
            EXPECT_EQ(object->table->HandleEvent(object, &event), EFI_SUCCESS);
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(box->choice, c.choice);
        EXPECT_EQ(event.kind == EVENT_NONE, c.lastConsumed);
        InputEvent tick = {EVENT_TICK, 1};
        EXPECT_EQ(object->table->HandleEvent(object, &tick), EFI_UNSUPPORTED);
        Destroy(box);
    }
}

TEST_F(MessageBoxTest, NoCaptionTokenGivesNoCaption) {
    message = {0, 0, OWN_STRINGS_HANDLE, TEXT};
    UiObject* object = nullptr;
    ASSERT_EQ(MessageBoxCreate(&object), EFI_SUCCESS);
    ControlRecord record = RecordFor(&message);
    ASSERT_EQ(object->table->Initialize(object, &record), EFI_SUCCESS);
    MessageBox* box = reinterpret_cast<MessageBox*>(object);
    EXPECT_EQ(box->popup.caption, nullptr);
    object->table->Draw(object);
    EXPECT_EQ(Row(box->popup.control.row, box->popup.control.column, 13), u"┌───────────┐");
    Destroy(box);
}

} // namespace
