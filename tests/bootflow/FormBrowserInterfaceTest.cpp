// The forms-browser interface's slots: CreatePopUp's box, the typed text it hands back, its
// hot-key mode and bad arguments, and SendForm without the forms database.
#include "bootflow/PublishedInterfaces.h"

#include "platform/host/TextInput.h"
#include "tests/ui/UiTestSupport.h"

#include <deque>

namespace {

class FormBrowserInterfaceTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        firmware().keyboard().setDryHook([this] {
            if (!script.empty()) {
                firmware().keyboard().pushKey(script.front());
                script.pop_front();
            }
        });
    }
    void TearDown() override {
        firmware().keyboard().setDryHook(nullptr);
        UiTest::TearDown();
    }

    void Type(std::initializer_list<EFI_INPUT_KEY> keys) { script.assign(keys); }

    std::deque<EFI_INPUT_KEY> script;
};

constexpr EFI_INPUT_KEY ENTER = {0, u'\r'};
constexpr EFI_INPUT_KEY ESCAPE = {SCAN_ESC, 0};

TEST_F(FormBrowserInterfaceTest, TypedTextReachesTheBufferOnlyWithEnter) {
    struct Case {
        const char* name;
        UINTN maximumSize;
        std::initializer_list<EFI_INPUT_KEY> keys;
        std::u16string expected;
    };
    const Case cases[] = {
        {"escape keeps the buffer", 16, {{0, u'a'}, {0, u'b'}, {0, u'7'}, ESCAPE}, u"zzzzzzz"},
        {"enter copies the text and zeros",
         16,
         {{0, u'a'}, {0, u'b'}, {0, u'7'}, {SCAN_UP, 0}, {0, u'-'}, ENTER},
         std::u16string(u"ab7\0\0\0\0", 7)},
        // Six bytes hold two characters and the NUL.
        {"a short buffer keeps its NUL",
         6,
         {{0, u'a'}, {0, u'b'}, {0, u'c'}, {0, u'd'}, ENTER},
         std::u16string(u"ab\0zzzz", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHAR16 buffer[8] = {u'z', u'z', u'z', u'z', u'z', u'z', u'z', 0};
        Type(c.keys);
        EXPECT_EQ(FormBrowserInterface.CreatePopUp(2, FALSE, c.maximumSize, buffer, nullptr,
                                                   u"Enter the code", u"then press Enter"),
                  EFI_SUCCESS);
        EXPECT_EQ(std::u16string(buffer, 7), c.expected);
        EXPECT_TRUE(script.empty());
    }
}

TEST_F(FormBrowserInterfaceTest, TheBoxIsShownAndTheScreenPutBack) {
    std::u16string seen;
    UINT8 seenAttribute = 0;
    Type({});
    firmware().keyboard().setDryHook([&] {
        seen = Row(12, 17, 45);
        seenAttribute = AttributeAt(17, 12);
        firmware().keyboard().pushKey(ESCAPE);
    });
    CHAR16 buffer[4] = {};
    ASSERT_EQ(FormBrowserInterface.CreatePopUp(1, FALSE, sizeof(buffer), buffer, nullptr,
                                               u"Insert the disk"),
              EFI_SUCCESS);
    // A 45-column box without an outline, one line high: rows 10 to 14 on the 80 x 25 screen,
    // the text centred.
    EXPECT_EQ(seen, u"               Insert the disk               ");
    EXPECT_EQ(seenAttribute, 0x1F);
    EXPECT_EQ(Row(12, 17, 45), std::u16string(45, u' '));
    EXPECT_EQ(AttributeAt(17, 12), TEST_BACKGROUND);
}

TEST_F(FormBrowserInterfaceTest, HotKeyModeReturnsTheFirstKey) {
    Type({{SCAN_F4, 0}, ENTER});
    EFI_INPUT_KEY key = {};
    EXPECT_EQ(FormBrowserInterface.CreatePopUp(1, TRUE, 0, nullptr, &key, u"Press a key"),
              EFI_SUCCESS);
    EXPECT_EQ(key.ScanCode, SCAN_F4);
    EXPECT_EQ(script.size(), 1u);
}

TEST_F(FormBrowserInterfaceTest, MissingOutputsAreRefused) {
    CHAR16 buffer[4] = {};
    EXPECT_EQ(FormBrowserInterface.CreatePopUp(1, TRUE, 8, buffer, nullptr, u"x"),
              EFI_INVALID_PARAMETER);
    EFI_INPUT_KEY key = {};
    EXPECT_EQ(FormBrowserInterface.CreatePopUp(1, FALSE, 8, nullptr, &key, u"x"),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(FormBrowserInterface.SendForm(&FormBrowserInterface, FALSE, nullptr, 0, nullptr,
                                            nullptr, nullptr, nullptr, nullptr),
              EFI_UNSUPPORTED);
    EXPECT_TRUE(firmware().console().calls().empty());
}

} // namespace

// A board may open the same box again and again; HII cannot remove a string, so the lines are
// added to the database once, not at every call.
TEST_F(FormBrowserInterfaceTest, TheSameBoxAddsItsLinesOnce) {
    for (int i = 0; i < 3; i++) {
        Type({ENTER});
        EFI_INPUT_KEY key = {};
        ASSERT_EQ(FormBrowserInterface.CreatePopUp(2, TRUE, 0, nullptr, &key, u"Fan failure",
                                                   u"Press a key"),
                  EFI_SUCCESS);
    }
    EXPECT_EQ(hii.newStringCalls.size(), 2u);
}
