// The boot-time message box on the console of a 100 x 31 screen: where the box and its field go,
// what the field shows, and the wait for Enter.
#include "bootflow/MessageBox.h"

#include "bootflow/ConsoleArrival.h"
#include "tests/bootflow/BootScreenTestSupport.h"

namespace {

// Draws the message box on the host console and compares the character cells and attributes with
// the expected picture. SetUp installs a string table whose tokens supply the titles and texts,
// including one too long for the field. ShowMessageBox hands back the field's position, which the
// tests pass on to ShowMessageField in the usual order of use. When the field waits for Enter, the
// call goes through Run with scripted keys, because it blocks until the driver's wait is answered.
constexpr STRING_REF LONG_TEXT_TOKEN = 137;
// The table built in SetUp ends at token 137, so 200 has no string.
constexpr STRING_REF MISSING_TOKEN = 200;

class MessageBoxTest : public BootScreenTest {
protected:
    void SetUp() override {
        BootScreenTest::SetUp();
        std::vector<std::optional<std::u16string>> strings(138, u"");
        strings[PASSWORD_BOX_TITLE_TOKEN] = kBoxTitle;
        strings[PASSWORD_NOTICE_TOKEN] = kNoticeText;
        strings[136] = kWarningText;
        strings[LONG_TEXT_TOKEN] = u"The memory configuration has changed";
        ASSERT_EQ(InstallDriverStrings(firmware(), strings), EFI_SUCCESS);
        MarkPool();
    }

    // Takes the row first, while the console's charAt and attributeAt take the column first.
    std::u16string Cells(uint32_t row, uint32_t column, size_t count) {
        return firmware().console().rowText(row).substr(column, count);
    }
};

TEST_F(MessageBoxTest, BoxIsCentredWithItsTitleOnTheTopLine) {
    // Starting in graphics mode makes the later check meaningful: showing the box has to switch
    // the screen to text.
    ConsoleControl = InstallConsoleControl(EfiConsoleControlScreenGraphics);
    UINTN column = 0;
    UINTN row = 0;
    // A field of 20 gets a blank and a border on each side, making the box 24 wide: (100 - 24) / 2
    // = 38, with the field at 40. Five rows on a 31-row screen start at (31 - 5) / 2 = 13, which
    // puts the field on the middle row, 15.
    ShowMessageBox(PASSWORD_BOX_TITLE_TOKEN, 20, &column, &row);
    EXPECT_EQ(column, 40u);
    EXPECT_EQ(row, 15u);
    EXPECT_EQ(ScreenMode(), EfiConsoleControlScreenText);
    EXPECT_EQ(firmware().console().columns(), 100u);
    EXPECT_EQ(Cells(13, 38, 24), u"┌────Enter Password────┐");
    EXPECT_EQ(Cells(14, 38, 24), u"│                      │");
    EXPECT_EQ(Cells(15, 38, 24), u"│                      │");
    EXPECT_EQ(Cells(17, 38, 24), u"└──────────────────────┘");
    EXPECT_EQ(firmware().console().attributeAt(38, 13), MESSAGE_BOX_ATTRIBUTE);
    EXPECT_EQ(firmware().console().attributeAt(50, 15), MESSAGE_BOX_ATTRIBUTE);
    // The rest of the screen was cleared to grey on black.
    EXPECT_EQ(Cells(12, 38, 24), std::u16string(24, u' '));
    EXPECT_EQ(firmware().console().attributeAt(37, 15), 0x07);
}

TEST_F(MessageBoxTest, BoxWidthFollowsTheFieldOrTheTitle) {
    struct Case {
        const char* name;
        UINT16 title;
        UINTN innerWidth;
        uint32_t boxColumn;
        uint32_t boxWidth;
        UINTN fieldColumn;
    };
    // The field column agrees with centring the field itself on the 100 columns: (100 - 20) / 2 =
    // 40 and (100 - 30) / 2 = 35. With the long title the box is 25 wide and starts at 37, rounded
    // down from 37.5, while the field stays at 40.
    const Case cases[] = {
        {"the field decides", PASSWORD_BOX_TITLE_TOKEN, 20, 38, 24, 40},
        {"a wider field", PASSWORD_BOX_TITLE_TOKEN, 30, 33, 34, 35},
        // 19 cells of title and three on each side.
        {"a long title decides", 136, 20, 37, 25, 40},
        {"a missing title leaves the top line plain", MISSING_TOKEN, 20, 38, 24, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UINTN column = 0;
        UINTN row = 0;
        ShowMessageBox(c.title, c.innerWidth, &column, &row);
        EXPECT_EQ(column, c.fieldColumn);
        EXPECT_EQ(row, 15u);
        std::u16string top = Cells(13, c.boxColumn, c.boxWidth);
        EXPECT_EQ(top.front(), u'┌');
        EXPECT_EQ(top.back(), u'┐');
        // Blanks just outside both corners prove the width exactly; for the first case these are
        // columns 37 and 62.
        EXPECT_EQ(firmware().console().charAt(c.boxColumn - 1, 13), u' ');
        EXPECT_EQ(firmware().console().charAt(c.boxColumn + c.boxWidth, 13), u' ');
        if (c.title == MISSING_TOKEN) {
            EXPECT_EQ(top, u"┌" + std::u16string(c.boxWidth - 2, u'─') + u"┐");
        }
    }
}

TEST_F(MessageBoxTest, FieldShowsItsTextCutToTheField) {
    struct Case {
        const char* name;
        UINT16 token;
        std::u16string field;
    };
    const Case cases[] = {
        {"a notice", PASSWORD_NOTICE_TOKEN, u"Invalid Password    "},
        {"no text", MESSAGE_FIELD_NO_TEXT, std::u16string(20, u' ')},
        {"a text longer than the field", LONG_TEXT_TOKEN, u"The memory configura"},
        {"a missing string", MISSING_TOKEN, std::u16string(20, u' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UINTN column = 0;
        UINTN row = 0;
        ShowMessageBox(PASSWORD_BOX_TITLE_TOKEN, 20, &column, &row);
        ShowMessageField(20, c.token, column, row, FALSE);
        // Comparing the whole box row, not just the field, shows that a long text does not spill
        // over the blank or the border at either side.
        EXPECT_EQ(Cells(15, 38, 24), u"│ " + c.field + u" │");
        EXPECT_EQ(firmware().console().attributeAt(40, 15), MESSAGE_BOX_ATTRIBUTE);
    }
}

TEST_F(MessageBoxTest, WaitingFieldTakesKeysUpToEnterAndIsBlankedAfter) {
    UINTN column = 0;
    UINTN row = 0;
    ShowMessageBox(PASSWORD_BOX_TITLE_TOKEN, 20, &column, &row);
    // The letter and the arrow key must be swallowed without ending the wait; Enter ends it and
    // leaves the last entry unread.
    script.Add(u"x");
    script.AddKey({SCAN_UP, 0});
    script.Add(u"\r");
    script.Add(u"y");
    host::RunResult result =
        Run([&] { ShowMessageField(20, PASSWORD_NOTICE_TOKEN, column, row, TRUE); });
    EXPECT_EQ(result.end, host::RunEnd::Returned) << result.reason;
    EXPECT_EQ(NoticesSent(), 1);
    EXPECT_EQ(Cells(15, 40, 20), std::u16string(20, u' '));
    // The key after Enter is not read.
    EXPECT_FALSE(script.UsedUp());
}

TEST_F(MessageBoxTest, WaitingFieldWithoutKeyboardReturnsAtOnce) {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* keyboard = SystemTable->ConIn;
    SystemTable->ConIn = nullptr;
    host::RunResult result = Run([] { ShowMessageField(20, PASSWORD_NOTICE_TOKEN, 40, 15, TRUE); });
    // Put back before the check, so that the keyboard is in place again for whatever the fixture
    // does next.
    SystemTable->ConIn = keyboard;
    EXPECT_EQ(result.end, host::RunEnd::Returned) << result.reason;
}

} // namespace
