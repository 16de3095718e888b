// The text control on the 80 x 25 screen: where its wrapped lines go with each alignment, how many
// it paints in its height, and a missing string.
#include "ui/controls/TextControl.h"

#include "console/TextDrawing.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Drives a text control through its class table and reads the painted rows back from the screen.
// MakeText turns an IFR op into a control that is initialised, placed and sized; the tests then
// set its alignment, measure or draw it, and compare rows, status codes and linesShown. Each test
// destroys its control itself, because the fixture's SetUp arms a leak check.
constexpr UINT16 TOKEN = 40;

class TextControlTest : public UiTest {
protected:
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. The record
    // is a local, but its ifrOp still points at `op`, so the op must outlive the control.
    TextControl* MakeText(const void* op, UINT16 column, UINT16 row, UINT16 width, UINT16 height) {
        UiObject* object = nullptr;
        EXPECT_EQ(TextControlCreate(&object), EFI_SUCCESS);
        TextControl* text = reinterpret_cast<TextControl*>(object);
        ControlRecord record = RecordFor(op);
        EXPECT_EQ(object->table->Initialize(object, &record), EFI_SUCCESS);
        const TextControlClass* table = TextControlTableOf(text);
        table->control.SetPosition(&text->control, column, row);
        EXPECT_EQ(table->control.SetSize(&text->control, width, height), EFI_SUCCESS);
        return text;
    }
    static void Destroy(TextControl* text) {
        text->control.object.table->Destroy(&text->control.object, TRUE);
    }
};

TEST_F(TextControlTest, LinesAreAlignedBetweenColumnAndWidth) {
    OwnString(TOKEN, u"abc defg");
    auto op = Subtitle(TOKEN);
    struct Case {
        const char* name;
        UINT8 alignment;
        std::u16string first, second;
    };
    // At width 6 the 8 characters of "abc defg" break at the space. Centring leaves (6 - 3) / 2 =
    // 1 and (6 - 4) / 2 = 1 cells on the left, right alignment 3 and 2.
    const Case cases[] = {
        {"left", ALIGN_LEFT, u"abc   ", u"defg  "},
        {"centred", ALIGN_CENTERED, u" abc  ", u" defg "},
        {"right", ALIGN_RIGHT, u"   abc", u"  defg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is not rebuilt between cases, so cells lettered by one alignment must be
        // blank again under the next.
        TextControl* text = MakeText(op.data(), 10, 4, 6, 3);
        EXPECT_EQ(text->alignment, ALIGN_LEFT);
        ASSERT_EQ(TextControlTableOf(text)->SetAlignment(text, c.alignment), EFI_SUCCESS);
        ASSERT_EQ(text->control.object.table->Draw(&text->control.object), EFI_SUCCESS);
        EXPECT_EQ(Row(4, 10, 6), c.first);
        EXPECT_EQ(Row(5, 10, 6), c.second);
        EXPECT_EQ(Row(6, 10, 6), u"      ");
        EXPECT_EQ(text->linesShown, 2);
        // What reached the console is what LiveScreen holds.
        EXPECT_EQ(firmware().console().rowText(5).substr(10, 6), c.second);
        Destroy(text);
    }
}

TEST_F(TextControlTest, HeightLimitsThePaintedLines) {
    OwnString(TOKEN, u"one\ntwo\nthree");
    // This op holds its token in bytes 4 and 5, low byte first, where a subtitle op holds it in
    // bytes 2 and 3.
    UINT8 textOp[6] = {0x03, 6, 0, 0, TOKEN, 0};
    TextControl* text = MakeText(textOp, 0, 2, 10, 2);
    UINT16 lines = 0;
    ASSERT_EQ(TextControlTableOf(text)->MeasureLines(text, &lines), EFI_SUCCESS);
    // Measuring ignores the height: 3 lines are counted, though only 2 are painted.
    EXPECT_EQ(lines, 3);
    text->control.object.table->Draw(&text->control.object);
    EXPECT_EQ(Row(2, 0, 5), u"one  ");
    EXPECT_EQ(Row(3, 0, 5), u"two  ");
    EXPECT_EQ(Row(4, 0, 5), std::u16string(5, u' '));
    EXPECT_EQ(text->linesShown, 2);
    Destroy(text);
}

TEST_F(TextControlTest, MissingStringDrawsNothing) {
    auto op = Subtitle(TOKEN + 1);
    TextControl* text = MakeText(op.data(), 0, 2, 10, 1);
    // The 7 is a marker: a failed measurement must leave the caller's variable as it was.
    UINT16 lines = 7;
    EXPECT_EQ(TextControlTableOf(text)->MeasureLines(text, &lines), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(lines, 7);
    EXPECT_EQ(text->control.object.table->Draw(&text->control.object), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(TextControlTableOf(text)->SetAlignment(text, 3), EFI_INVALID_PARAMETER);
    EXPECT_EQ(TextControlTableOf(text)->control.SetFocus(&text->control, 1), EFI_UNSUPPORTED);
    Destroy(text);
}

} // namespace
