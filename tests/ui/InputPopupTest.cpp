// The input pop-up: keys turned into the edited text (masked or plain, bounded by the question's
// maximum, Escape putting back the text from before the edit), the box and its caption, a masked
// text that never shows, and AskString run modally over scripted keys.
#include "ui/InputPopup.h"

#include "core/Memory.h"
#include "tests/ui/controls/TextEntryTestSupport.h"

namespace {

constexpr UINT16 PROMPT = 40;
constexpr UINT16 OFFSET = 6;
constexpr UINT32 VARIABLE = 2;
constexpr UINT8 POPUP_ATTRIBUTE = 0x10 | 0x07; // outputs 14 and 15: light grey on blue

struct KeyPress {
    UINT16 scanCode;
    CHAR16 character;
};
constexpr KeyPress BACKSPACE = {0, 0x08};
constexpr KeyPress ESCAPE = {SCAN_ESCAPE_KEY, 0};
constexpr KeyPress ENTER = {0, CHAR_ENTER};
constexpr KeyPress TAB = {0, 0x09};
constexpr KeyPress LEFT = {0x04, 0};

std::vector<KeyPress> Chars(const std::u16string& text) {
    std::vector<KeyPress> keys;
    for (char16_t character : text) {
        keys.push_back({0, character});
    }
    return keys;
}

class InputPopupTest : public TextEntryTest {
protected:
    void SetUp() override {
        TextEntryTest::SetUp();
        OwnString(PROMPT, u"Asset Tag");
    }

    // A pop-up over the op's own copy, as AskString builds it, with the starting text.
    InputPopup* Open(UINT8 maxSize, UINT8 masked, const CHAR16* text, UINT8 width = 40) {
        op_ = TextOp({EFI_IFR_STRING_OP, OFFSET, width, PROMPT, 0, 0, 0, 0, maxSize});
        ControlRecord record = RecordFor(op_.data());
        record.variable = VARIABLE;
        UiObject* object = nullptr;
        EXPECT_EQ(InputPopupCreate(&object), EFI_SUCCESS);
        auto* popup = reinterpret_cast<InputPopup*>(object);
        EXPECT_EQ(InputPopupTableOf(popup)->SetText(popup, text), EFI_SUCCESS);
        EXPECT_EQ(object->table->Initialize(object, &record), EFI_SUCCESS);
        InputPopupTableOf(popup)->SetMasked(popup, masked);
        object->table->SetNotify(object, this, Recorder, &valueRecord.header);
        return popup;
    }
    static void Press(InputPopup* popup, const std::vector<KeyPress>& keys) {
        UiObject* object = &popup->popup.control.object;
        for (const KeyPress& key : keys) {
            InputEvent event = KeyEvent(key.scanCode, key.character);
            EXPECT_EQ(object->table->HandleEvent(object, &event), EFI_SUCCESS);
        }
    }
    static void Close(InputPopup* popup) {
        popup->popup.control.object.table->Destroy(&popup->popup.control.object, TRUE);
    }

    Bytes op_;
};

TEST_F(InputPopupTest, KeysEditTheText) {
    struct Case {
        const char* name;
        UINT8 maxSize;
        UINT8 masked;
        const CHAR16* start;
        std::vector<KeyPress> keys;
        std::u16string text;
        UINT8 editing;
    };
    const std::vector<KeyPress> NINE = Chars(u"123456789");
    const Case cases[] = {
        {"plain takes punctuation", 20, 0, nullptr, Chars(u"a.b-c+"), u"a.b-c+", 1},
        {"masked takes letters and digits only", 20, 1, nullptr, Chars(u"a.b-C+9 "), u"abC9", 1},
        {"a maximum of 8 ignores the ninth", 8, 0, nullptr, NINE, u"12345678", 1},
        {"backspace on an empty text does nothing", 20, 0, nullptr, {BACKSPACE}, u"", 0},
        {"backspace drops the last character", 20, 0, u"abc", {BACKSPACE}, u"ab", 1},
        {"arrows change nothing", 20, 0, u"abc", {LEFT}, u"abc", 0},
        {"control characters do not reach the text", 20, 0, nullptr, {TAB, {0, 0x1B}}, u"", 0},
        {"escape after typing restores the text before",
         20,
         0,
         u"old",
         {{0, u'x'}, BACKSPACE, BACKSPACE, ESCAPE},
         u"old",
         0},
        {"enter ends the edit", 20, 0, u"ab", {{0, u'c'}, ENTER}, u"abc", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        InputPopup* popup = Open(row.maxSize, row.masked, row.start);
        Press(popup, row.keys);
        EXPECT_EQ(FromChar16(popup->text), row.text);
        EXPECT_EQ(popup->popup.control.editing, row.editing);
        Close(popup);
    }
}

TEST_F(InputPopupTest, EnterReportsTheTextAndEscapeReportsACancel) {
    InputPopup* popup = Open(20, 0, u"ab");
    Press(popup, {{0, u'c'}, ENTER});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].record, &valueRecord.header);
    EXPECT_EQ(calls[0].variable, VARIABLE);
    EXPECT_EQ(calls[0].offset, OFFSET);
    EXPECT_EQ(calls[0].width, 40u);
    EXPECT_EQ(calls[0].value[0], 'a');
    EXPECT_EQ(calls[0].value[4], 'c');
    Press(popup, {{0, u'd'}, ESCAPE});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].record, nullptr);
    EXPECT_EQ(FromChar16(popup->text), u"abc");
    Close(popup);
}

TEST_F(InputPopupTest, TheBoxIsCentredWithThePromptAsCaption) {
    std::u16string under = Row(12);
    InputPopup* popup = Open(20, 0, u"Tag 7");
    Control* control = &popup->popup.control;
    // The wider of the caption (9 cells) and the maximum (20), plus 4; one line of text.
    EXPECT_EQ(control->width, 24);
    EXPECT_EQ(control->height, 3);
    EXPECT_EQ(popup->maxLength, 20);
    control->object.table->Draw(&control->object);
    EXPECT_EQ(control->column, 28);
    EXPECT_EQ(control->row, 11);
    EXPECT_EQ(Row(11, 28, 24), u"┌───── Asset Tag ──────┐");
    EXPECT_EQ(Row(12, 28, 24), u"│Tag 7                 │");
    EXPECT_EQ(Row(13, 28, 24), u"└──────────────────────┘");
    EXPECT_EQ(AttributeAt(29, 12), POPUP_ATTRIBUTE);
    EXPECT_EQ(popup->linesShown, 1);
    Close(popup);
    // Destroy puts back what the box covered.
    EXPECT_EQ(Row(12), under);
}

TEST_F(InputPopupTest, AMaskedTextShowsOnlyAsterisks) {
    InputPopup* popup = Open(20, 1, nullptr);
    Press(popup, Chars(u"secret42"));
    EXPECT_EQ(Row(12, 29, 10), u"********  ");
    EXPECT_FALSE(LiveShows(u"secret"));
    EXPECT_FALSE(LiveShows(u"42"));
    Close(popup);
}

TEST_F(InputPopupTest, ATextBeyondTheMaximumOrTheWidthIsCut) {
    struct Case {
        const char* name;
        UINT8 maxSize;
        UINT8 width;
        UINT16 maxLength;
    };
    // The maximum never exceeds what the question's bytes hold.
    const Case cases[] = {
        {"maximum below the width", 4, 40, 4},
        {"maximum beyond the width", 200, 10, 5},
        {"no maximum", 0, 40, 0},
        {"odd width", 20, 9, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        InputPopup* popup =
            Open(row.maxSize, 0, u"a stored text longer than any maximum", row.width);
        EXPECT_EQ(popup->maxLength, row.maxLength);
        EXPECT_EQ(FromChar16(popup->text).size(), row.maxLength);
        Press(popup, Chars(u"xyz"));
        EXPECT_EQ(FromChar16(popup->text).size(), row.maxLength);
        popup->popup.control.object.table->Draw(&popup->popup.control.object);
        Close(popup);
    }
}

TEST_F(InputPopupTest, AskStringRunsThePopupOverTheInputSource) {
    Bytes op = TextOp({EFI_IFR_STRING_OP, OFFSET, 16, PROMPT, 0, 0, 0, 0, 8});
    ControlRecord record = Record(op, CONTROL_KIND_STRING, VARIABLE);
    Control control = {};
    control.record = record;
    std::u16string under = Row(12);
    CHAR16* text = nullptr;
    bool captionSeen = false;
    watch = [&] { captionSeen = captionSeen || LiveShows(u" Asset Tag "); };
    Script(Join({Typed(u"ab"), {EscapeKey()}}));
    EXPECT_EQ(AskString(&control, PROMPT, &text), EFI_UNSUPPORTED);
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(captionSeen);
    EXPECT_EQ(Row(12), under);
    Script(Line(u"tag-12345"));
    ASSERT_EQ(AskString(&control, PROMPT, &text), EFI_SUCCESS);
    // A new copy of the width + 1 characters, the entered text kept to the maximum of 8.
    EXPECT_EQ(FromChar16(text), u"tag-1234");
    EXPECT_EQ(FromChar16(text, 17).size(), 8u);
    EXPECT_EQ(Row(12), under);
    EXPECT_FALSE(KeysLeft());
    FreeAndClear(&text);
    // Without an input source there is nobody to answer.
    TheInputSource = nullptr;
    EXPECT_EQ(AskString(&control, PROMPT, &text), EFI_UNSUPPORTED);
    TheInputSource = source_;
}

} // namespace
