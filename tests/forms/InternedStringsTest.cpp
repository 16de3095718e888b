// A generated text keeps the token it was first added under, per handle, for as long as the
// package holds that text there; strings made to be replaced in place never share a token with
// it; a failure is not remembered; and a table too small for every text still gives each its own
// right token.
#include "forms/InternedStrings.h"

#include "forms/FormStrings.h"
#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr EFI_HII_HANDLE FORM_HANDLE = 3;
constexpr EFI_HII_HANDLE OTHER_HANDLE = 4;

class InternedStringsTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        UseFakeHii();
        ExpectNoLeaks();
    }

    STRING_REF Intern(EFI_HII_HANDLE handle, const std::u16string& text) {
        std::vector<CHAR16> copy = ToChar16(text);
        return InternHiiString(handle, copy.data());
    }

    std::u16string Text(EFI_HII_HANDLE handle, STRING_REF token) {
        auto found = hii.strings.find({handle, token});
        return found == hii.strings.end() ? u"(none)" : found->second;
    }
};

TEST_F(InternedStringsTest, TheSameTextOnTheSameHandleIsAddedOnce) {
    STRING_REF first = Intern(FORM_HANDLE, u"Demo OS");
    ASSERT_NE(first, INVALID_STRING_TOKEN);
    EXPECT_EQ(Intern(FORM_HANDLE, u"Demo OS"), first);
    EXPECT_EQ(Intern(FORM_HANDLE, u"Demo OS"), first);
    ASSERT_EQ(hii.newStringCalls.size(), 1u);
    EXPECT_EQ(hii.newStringCalls[0].token, 0);
    EXPECT_EQ(hii.newStringCalls[0].language, u"   ");
    EXPECT_EQ(Text(FORM_HANDLE, first), u"Demo OS");

    // Another handle's package, another text, a text that only starts the same: strings of
    // their own.
    STRING_REF other = Intern(OTHER_HANDLE, u"Demo OS");
    STRING_REF longer = Intern(FORM_HANDLE, u"Demo OS 2");
    STRING_REF empty = Intern(FORM_HANDLE, u"");
    EXPECT_NE(other, first);
    EXPECT_NE(longer, first);
    EXPECT_NE(empty, first);
    EXPECT_EQ(Text(OTHER_HANDLE, other), u"Demo OS");
    EXPECT_EQ(Text(FORM_HANDLE, longer), u"Demo OS 2");
    EXPECT_EQ(Text(FORM_HANDLE, empty), u"");
    EXPECT_EQ(Intern(FORM_HANDLE, u""), empty);
    EXPECT_EQ(hii.newStringCalls.size(), 4u);
}

// The package may lose the string or hold another text under the token (removed, registered
// again, reset by its owner) without the driver being told: the text is added again and its new
// token remembered from then on.
TEST_F(InternedStringsTest, ATokenThePackageNoLongerHoldsTheTextUnderIsNotHandedOut) {
    struct Case {
        const char* name;
        bool erase;
        std::u16string replacement;
    };
    const Case cases[] = {
        {"string gone", true, u""},
        {"other text", false, u"Hard Drive"},
        {"text cut short", false, u"Demo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hii.strings.clear();
        STRING_REF first = Intern(FORM_HANDLE, u"Demo OS");
        if (c.erase) {
            hii.strings.erase({FORM_HANDLE, first});
        } else {
            hii.strings[{FORM_HANDLE, first}] = c.replacement;
        }
        STRING_REF again = Intern(FORM_HANDLE, u"Demo OS");
        EXPECT_NE(again, first);
        EXPECT_EQ(Text(FORM_HANDLE, again), u"Demo OS");
        size_t calls = hii.newStringCalls.size();
        EXPECT_EQ(Intern(FORM_HANDLE, u"Demo OS"), again);
        EXPECT_EQ(hii.newStringCalls.size(), calls);
    }
}

// A string that is replaced in place later (the callback's error message, the key hints) is
// made with SetHiiString; no generated text may share its token.
TEST_F(InternedStringsTest, StringsMadeForReplacingAreNeverShared) {
    std::vector<CHAR16> text = ToChar16(u"Disabled");
    STRING_REF own = SetHiiString(FORM_HANDLE, 0, text.data());
    ASSERT_NE(own, INVALID_STRING_TOKEN);
    STRING_REF interned = Intern(FORM_HANDLE, u"Disabled");
    EXPECT_NE(interned, own);
    std::vector<CHAR16> message = ToChar16(u"Value out of range");
    ASSERT_EQ(SetHiiString(FORM_HANDLE, own, message.data()), own);
    EXPECT_EQ(Intern(FORM_HANDLE, u"Disabled"), interned);
    EXPECT_EQ(Text(FORM_HANDLE, interned), u"Disabled");
}

TEST_F(InternedStringsTest, AFailureIsNotRemembered) {
    EXPECT_EQ(InternHiiString(FORM_HANDLE, nullptr), INVALID_STRING_TOKEN);
    EXPECT_TRUE(hii.newStringCalls.empty());

    hii.newStringStatus = EFI_OUT_OF_RESOURCES;
    EXPECT_EQ(Intern(FORM_HANDLE, u"Demo OS"), INVALID_STRING_TOKEN);
    EXPECT_EQ(Intern(FORM_HANDLE, u"Demo OS"), INVALID_STRING_TOKEN);
    EXPECT_EQ(hii.newStringCalls.size(), 2u);

    hii.newStringStatus = EFI_SUCCESS;
    STRING_REF token = Intern(FORM_HANDLE, u"Demo OS");
    ASSERT_NE(token, INVALID_STRING_TOKEN);
    EXPECT_EQ(Text(FORM_HANDLE, token), u"Demo OS");
    EXPECT_EQ(Intern(FORM_HANDLE, u"Demo OS"), token);
    EXPECT_EQ(hii.newStringCalls.size(), 3u);
}

// Far more texts than the table has slots: each still gets a token that holds it, and a few
// hundred texts asked for again, as a page rebuilt over and over asks, are never added twice.
TEST_F(InternedStringsTest, MoreTextsThanTheTableHoldsEachKeepTheirOwnText) {
    std::vector<STRING_REF> tokens;
    for (int i = 0; i < 5000; i++) {
        std::u16string text = u"Device " + std::u16string(1, char16_t(u'A' + i % 26)) +
                              std::u16string(1, char16_t(u'a' + i / 26 % 26)) +
                              std::u16string(1, char16_t(u'0' + i / 676));
        STRING_REF token = Intern(FORM_HANDLE, text);
        ASSERT_EQ(Text(FORM_HANDLE, token), text) << i;
        tokens.push_back(token);
    }
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 300; i++) {
            std::u16string text = u"Boot Option #" + std::u16string(1, char16_t(u'0' + i / 100)) +
                                  std::u16string(1, char16_t(u'0' + i / 10 % 10)) +
                                  std::u16string(1, char16_t(u'0' + i % 10));
            STRING_REF token = Intern(OTHER_HANDLE, text);
            ASSERT_EQ(Text(OTHER_HANDLE, token), text) << i;
        }
    }
    EXPECT_EQ(hii.newStringCalls.size(), 5000u + 300u);
}

} // namespace
