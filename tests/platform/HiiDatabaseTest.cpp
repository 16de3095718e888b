/*
 * Drives the HII database through its protocol table, hii_, and checks the statuses and data that
 * come back. Tests build string and form packages, register them for a handle, then read through
 * that handle with helpers such as GetText and GetForm, or call hii_ directly where lengths and
 * null pointers matter. Two fixtures share the HiiTest base: one leaves registration to the test,
 * the other registers a two-language package beforehand for tests that write strings. Handle
 * numbers depend on what the same test registered earlier, so the order of Register calls matters.
 */
#include "platform/framework/HiiDatabase.h"

#include "core/Memory.h"
#include "tests/platform/HiiTestFixture.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to the base but a suite name. The database starts without packages, so the first
// Register in a test yields handle 1.
class HiiDatabaseTest : public HiiTest {};

TEST_F(HiiDatabaseTest, GetStringPicksTheLanguageThenEnglishThenTheFirst) {
    EFI_HII_HANDLE handle = Register({StringRun(TwoLanguages())});
    struct Case {
        const char16_t* language;
        STRING_REF token;
        EFI_STATUS status;
        std::u16string text;
    };
    // A missing text is not borrowed from another language. EFI_NOT_FOUND means the token lies
    // within the package but the chosen language has no text for it; EFI_INVALID_PARAMETER means
    // no language reaches that far. Token 4 reads "Quitter" in French and is not found in English,
    // while token 5 is invalid even for French.
    const Case cases[] = {
        {nullptr, 2, EFI_SUCCESS, u"Boot"},
        {u"fra", 2, EFI_SUCCESS, u"D\u00E9marrage"},
        // Only the primary code counts; a language the package lacks reads as English.
        {u"frabre", 2, EFI_SUCCESS, u"D\u00E9marrage"},
        {u"deu", 2, EFI_SUCCESS, u"Boot"},
        {u"   ", 2, EFI_SUCCESS, u"Boot"},
        {u"fra", 3, EFI_SUCCESS, u"Seulement"},
        // A token the language has no text for, or that lies past its own strings.
        {u"eng", 3, EFI_NOT_FOUND, u""},
        {nullptr, 4, EFI_NOT_FOUND, u""},
        {u"fra", 4, EFI_SUCCESS, u"Quitter"},
        // Past every language's strings.
        {u"fra", 5, EFI_INVALID_PARAMETER, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.language == nullptr ? u"(null)" : c.language) + " token " +
                     std::to_string(c.token));
        Text got = GetText(handle, c.token, c.language);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.text, c.text);
    }
}

TEST_F(HiiDatabaseTest, WithoutEnglishTheFirstLanguageIsRead) {
    // A token is an index into the language's strings: 0 is the code, 1 the printable name, so
    // token 2 is "Start" or "Lancer". German comes first in the package and therefore serves as
    // the default.
    EFI_HII_HANDLE handle =
        Register({StringRun({{u"deu", u"Deutsch", {u"deu", u"Deutsch", u"Start"}},
                             {u"fra", u"Fran\u00E7ais", {u"fra", u"x", u"Lancer"}}})});
    EXPECT_EQ(GetText(handle, 2).text, u"Start");
    EXPECT_EQ(GetText(handle, 2, u"fra").text, u"Lancer");
}

TEST_F(HiiDatabaseTest, RawKeepsTheWidthMarkersAndCookedDropsThem) {
    const std::u16string marked = u"\uFFF1\u4E00\uFFF0AB";
    // The marked text takes the slot after the language code, which makes it token 1 here.
    EFI_HII_HANDLE handle = Register({StringRun({{u"eng", u"English", {u"eng", marked}}})});
    EXPECT_EQ(GetText(handle, 1, nullptr, TRUE).text, marked);
    EXPECT_EQ(GetText(handle, 1, nullptr, FALSE).text, u"\u4E00AB");

    // The size asked for counts the NUL, in bytes, of the text as it will be returned.
    UINTN length = 0;
    // With a length of zero the null buffer is accepted, and the call answers with the size. Raw
    // text is five characters plus the NUL, 6 * 2 = 12 bytes; cooked text loses the two markers,
    // leaving 4 * 2 = 8.
    EXPECT_EQ(hii_->GetString(hii_, handle, 1, TRUE, nullptr, &length, nullptr),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 12u);
    length = 0;
    EXPECT_EQ(hii_->GetString(hii_, handle, 1, FALSE, nullptr, &length, nullptr),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 8u);
    CHAR16 buffer[6];
    // One byte short of the cooked size. The refused call raises length to 8, and the next call
    // relies on that value to succeed with the same buffer.
    length = 7;
    EXPECT_EQ(hii_->GetString(hii_, handle, 1, FALSE, nullptr, &length, buffer),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(hii_->GetString(hii_, handle, 1, FALSE, nullptr, &length, buffer), EFI_SUCCESS);
    EXPECT_EQ(FromChar16(buffer), u"\u4E00AB");
}

TEST_F(HiiDatabaseTest, GetStringRefusesUnknownHandlesAndMissingArguments) {
    EFI_HII_HANDLE handle = Register({StringRun(TwoLanguages())});
    UINTN length = 0;
    EXPECT_EQ(hii_->GetString(hii_, 0, 2, TRUE, nullptr, &length, nullptr), EFI_INVALID_PARAMETER);
    // Handles are given out in rising order, so the number after the latest one is not registered
    // yet.
    EXPECT_EQ(hii_->GetString(hii_, handle + 1, 2, TRUE, nullptr, &length, nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(hii_->GetString(hii_, handle, 2, TRUE, nullptr, nullptr, nullptr),
              EFI_INVALID_PARAMETER);
    // "Boot" needs 10 bytes, so 100 is room enough and the size answer no longer applies; a null
    // buffer is then a bad argument.
    length = 100;
    EXPECT_EQ(hii_->GetString(hii_, handle, 2, TRUE, nullptr, &length, nullptr),
              EFI_INVALID_PARAMETER);
}

// Gives each test a freshly registered package whose English strings stop before the French ones,
// so that writes can be checked in a language with gaps and in one without.
class HiiNewStringTest : public HiiTest {
protected:
    // The override replaces the base set-up, so that has to be called explicitly, before anything
    // is registered.
    void SetUp() override {
        HiiTest::SetUp();
        handle_ = Register({StringRun(TwoLanguages())});
    }

    // Copies both texts into writable CHAR16 buffers that live until NewString returns. A null
    // language is passed on as null rather than as an empty code, since the two are different
    // arguments. The token is both input and output: 0 asks for a new one, which is written back.
    EFI_STATUS Set(const char16_t* language, STRING_REF* token, const char16_t* text) {
        std::vector<CHAR16> code = ToChar16(language == nullptr ? u"" : language);
        std::vector<CHAR16> copy = ToChar16(text);
        return hii_->NewString(hii_, language == nullptr ? nullptr : code.data(), handle_, token,
                               copy.data());
    }

    // Zero is refused as a handle, so it stands for "not registered" until SetUp has run.
    EFI_HII_HANDLE handle_ = 0;
};

TEST_F(HiiNewStringTest, TokenZeroAddsATokenToEveryLanguage) {
    struct Case {
        const char16_t* language;
        STRING_REF expectedToken;
    };
    // The package's tokens run to 4 (French); new ones follow whatever language is named.
    const Case cases[] = {{u"   ", 5}, {u"fra", 6}, {nullptr, 7}, {u"eng", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedToken);
        STRING_REF token = 0;
        ASSERT_EQ(Set(c.language, &token, u"Added"), EFI_SUCCESS);
        EXPECT_EQ(token, c.expectedToken);
        EXPECT_EQ(GetText(handle_, token, u"eng").text, u"Added");
        EXPECT_EQ(GetText(handle_, token, u"fra").text, u"Added");
    }
}

TEST_F(HiiNewStringTest, AnExistingTokenChangesInTheLanguagesNamed) {
    STRING_REF token = 2;
    ASSERT_EQ(Set(u"fra", &token, u"Lancer"), EFI_SUCCESS);
    EXPECT_EQ(token, 2);
    EXPECT_EQ(GetText(handle_, 2, u"fra").text, u"Lancer");
    EXPECT_EQ(GetText(handle_, 2, u"eng").text, u"Boot");

    // Three spaces address every language when writing, whereas in GetString they read as English.
    // The token still holds 2 from the call above.
    ASSERT_EQ(Set(u"   ", &token, u"Start"), EFI_SUCCESS);
    EXPECT_EQ(GetText(handle_, 2, u"fra").text, u"Start");
    EXPECT_EQ(GetText(handle_, 2, u"eng").text, u"Start");

    // English had no text for token 3 and no slot for token 4: both can be given one.
    token = 3;
    ASSERT_EQ(Set(u"eng", &token, u"Only"), EFI_SUCCESS);
    token = 4;
    ASSERT_EQ(Set(u"eng", &token, u"Exit"), EFI_SUCCESS);
    EXPECT_EQ(GetText(handle_, 3, u"eng").text, u"Only");
    EXPECT_EQ(GetText(handle_, 4, u"eng").text, u"Exit");
    // Filling the English slot must leave the French text under the same token alone.
    EXPECT_EQ(GetText(handle_, 4, u"fra").text, u"Quitter");
}

TEST_F(HiiNewStringTest, RefusesWhatItCannotWrite) {
    struct Case {
        const char* name;
        const char16_t* language;
        STRING_REF token;
        EFI_STATUS status;
    };
    // The valid tokens end at 4, so 5 is one past the last. Unlike reading, writing does not fall
    // back to English for an unknown language, which would change the wrong text.
    const Case cases[] = {
        {"language the package lacks", u"deu", 2, EFI_NOT_FOUND},
        {"language code cut short", u"en", 2, EFI_NOT_FOUND},
        {"token past the package", u"   ", 5, EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STRING_REF token = c.token;
        EXPECT_EQ(Set(c.language, &token, u"x"), c.status);
        // A refused call must leave the caller's token as it was.
        EXPECT_EQ(token, c.token);
    }
    // Zero would be accepted as a request for a new token, so each refusal below comes from the
    // one argument that is wrong.
    STRING_REF token = 0;
    CHAR16 text[] = u"x";
    EXPECT_EQ(hii_->NewString(hii_, nullptr, handle_ + 1, &token, text), EFI_INVALID_PARAMETER);
    EXPECT_EQ(hii_->NewString(hii_, nullptr, handle_, nullptr, text), EFI_INVALID_PARAMETER);
    EXPECT_EQ(hii_->NewString(hii_, nullptr, handle_, &token, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(GetText(handle_, 2).text, u"Boot");
}

TEST_F(HiiNewStringTest, ResetStringsReturnsToThePackagesAsRegistered) {
    STRING_REF token = 2;
    ASSERT_EQ(Set(u"   ", &token, u"Changed"), EFI_SUCCESS);
    STRING_REF added = 0;
    ASSERT_EQ(Set(u"   ", &added, u"Added"), EFI_SUCCESS);

    ASSERT_EQ(hii_->ResetStrings(hii_, handle_), EFI_SUCCESS);
    EXPECT_EQ(GetText(handle_, 2, u"eng").text, u"Boot");
    EXPECT_EQ(GetText(handle_, 2, u"fra").text, u"D\u00E9marrage");
    // The added token was 5. After the reset the package ends at 4 again, so the token is out of
    // range rather than merely without text.
    EXPECT_EQ(GetText(handle_, added).status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(hii_->ResetStrings(hii_, handle_ + 1), EFI_INVALID_PARAMETER);
}

TEST_F(HiiNewStringTest, AHandleWithoutStringsTakesNone) {
    // The handle itself is valid, which is why the answer is EFI_NOT_FOUND and not
    // EFI_INVALID_PARAMETER.
    EFI_HII_HANDLE formsOnly = Register({TwoFormIfr()});
    STRING_REF token = 0;
    CHAR16 text[] = u"x";
    EXPECT_EQ(hii_->NewString(hii_, nullptr, formsOnly, &token, text), EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, LanguagesAreListedAsConcatenatedCodes) {
    std::vector<LanguageStrings> languages = TwoLanguages();
    // Codes are three characters each: the first is the primary language, the rest are its
    // secondary ones. This entry reads as "eng" with "usa" and "gbr".
    languages[0].codes = u"engusagbr";
    EFI_HII_HANDLE handle = Register({StringRun(languages)});

    EFI_STRING codes = nullptr;
    ASSERT_EQ(hii_->GetPrimaryLanguages(hii_, handle, &codes), EFI_SUCCESS);
    EXPECT_EQ(FromChar16(codes), u"engfra");
    // The returned string belongs to the caller, who has to free it.
    FreeAndClear(&codes);

    struct Case {
        const char16_t* primary;
        EFI_STATUS status;
        std::u16string secondary;
    };
    // A known language without secondary codes succeeds with an empty string; an unknown one
    // fails.
    const Case cases[] = {
        {u"eng", EFI_SUCCESS, u"usagbr"}, {u"fra", EFI_SUCCESS, u""}, {u"deu", EFI_NOT_FOUND, u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.primary));
        std::vector<CHAR16> primary = ToChar16(c.primary);
        EFI_STRING secondary = nullptr;
        EXPECT_EQ(hii_->GetSecondaryLanguages(hii_, handle, primary.data(), &secondary), c.status);
        EXPECT_EQ(FromChar16(secondary), c.secondary);
        FreeAndClear(&secondary);
    }
    EFI_HII_HANDLE formsOnly = Register({TwoFormIfr()});
    EXPECT_EQ(hii_->GetPrimaryLanguages(hii_, formsOnly, &codes), EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, GetFormsGivesThePackageOrOneForm) {
    Bytes package = TwoFormIfr();
    // The string package comes first, so the lookup has to pick the form package by its kind and
    // not by its position.
    EFI_HII_HANDLE handle = Register({StringRun(TwoLanguages()), package});

    EFI_STATUS status = EFI_SUCCESS;
    EXPECT_EQ(GetForm(handle, 0, &status), package);
    EXPECT_EQ(status, EFI_SUCCESS);
    // Form 1 starts at byte 6 + 36 = 42 and is 12 bytes long, so form 2 starts at 54. The last two
    // bytes of the package lie outside both forms, hence the end() - 2 below.
    const size_t firstForm = 6 + 36;
    const size_t secondForm = firstForm + 6 + 4 + 2;
    EXPECT_EQ(GetForm(handle, 1, &status),
              Bytes(package.begin() + firstForm, package.begin() + secondForm));
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(GetForm(handle, 2, &status), Bytes(package.begin() + secondForm, package.end() - 2));
    EXPECT_EQ(status, EFI_SUCCESS);

    GetForm(handle, 3, &status);
    EXPECT_EQ(status, EFI_NOT_FOUND);
    // A known handle without forms gives EFI_NOT_FOUND even for form 0, the whole package; an
    // unregistered handle is an invalid argument.
    EFI_HII_HANDLE stringsOnly = Register({StringRun(TwoLanguages())});
    GetForm(stringsOnly, 0, &status);
    EXPECT_EQ(status, EFI_NOT_FOUND);
    GetForm(stringsOnly + 1, 0, &status);
    EXPECT_EQ(status, EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, GetFormsReportsTheLengthItNeeds) {
    Bytes package = TwoFormIfr();
    EFI_HII_HANDLE handle = Register({package});
    Bytes buffer(package.size());
    // One byte too few, the closest failing case. The call must replace length with the full size.
    UINTN length = package.size() - 1;
    EXPECT_EQ(hii_->GetForms(hii_, handle, 0, &length, buffer.data()), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, package.size());
    length = 100;
    EXPECT_EQ(hii_->GetForms(hii_, handle, 0, &length, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(hii_->GetForms(hii_, handle, 0, nullptr, buffer.data()), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, AFormThatNeverEndsIsNotFound) {
    // The form set closes while form 1 is still open, so the search for the form's end runs out.
    // The form is then reported as missing instead of being returned in part.
    EFI_HII_HANDLE handle =
        Register({IfrPackage(Join({FormSetOp(), FormOp(1, 2), SubtitleOp(3), EndFormSetOp()}))});
    EFI_STATUS status = EFI_SUCCESS;
    GetForm(handle, 1, &status);
    EXPECT_EQ(status, EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, HandlesAreNumberedInRegistrationOrderAndNotReused) {
    // With nothing registered the length is set to 0, and the null buffer does not matter.
    UINT16 length = 10;
    EXPECT_EQ(hii_->FindHandles(hii_, &length, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(length, 0);

    for (EFI_HII_HANDLE expected = 1; expected <= 3; expected++) {
        EXPECT_EQ(Register({StringRun(TwoLanguages())}), expected);
    }
    // Lengths are in bytes: three handles of two bytes need 6, so 5 is just too small.
    length = 5;
    EFI_HII_HANDLE buffer[3] = {};
    EXPECT_EQ(hii_->FindHandles(hii_, &length, buffer), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(Handles(), (std::vector<EFI_HII_HANDLE>{1, 2, 3}));

    EXPECT_EQ(hii_->RemovePack(hii_, 2), EFI_SUCCESS);
    EXPECT_EQ(hii_->RemovePack(hii_, 2), EFI_INVALID_PARAMETER);
    EXPECT_EQ(GetText(2, 2).status, EFI_INVALID_PARAMETER);
    // Number 2 is free again but is passed over, so a stale handle cannot come to mean another
    // package list.
    EXPECT_EQ(Register({TwoFormIfr()}), 4);
    EXPECT_EQ(Handles(), (std::vector<EFI_HII_HANDLE>{1, 3, 4}));
    EXPECT_EQ(GetText(3, 2).text, u"Boot");
}

TEST_F(HiiDatabaseTest, TheDatabaseKeepsItsOwnCopies) {
    PackageList list({StringRun(TwoLanguages()), TwoFormIfr()});
    EFI_HII_HANDLE handle = Register(list);
    // This copy has to be taken before the loop below overwrites the caller's packages. Had the
    // database kept pointers to them, the reads afterwards would meet 0xEE bytes.
    Bytes package = list.packages()[1];
    for (Bytes& registered : list.packages()) {
        std::fill(registered.begin(), registered.end(), 0xEE);
    }
    EXPECT_EQ(GetText(handle, 2).text, u"Boot");
    EFI_STATUS status = EFI_SUCCESS;
    EXPECT_EQ(GetForm(handle, 0, &status), package);
}

TEST_F(HiiDatabaseTest, MembersNothingUsesAreUnsupported) {
    // Nothing is registered here, so handle 1 is unknown and many pointers are null;
    // EFI_UNSUPPORTED has to come back regardless of the arguments.
    UINTN size = 0;
    EXPECT_EQ(hii_->ExportDatabase(hii_, 1, &size, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(hii_->GetLine(hii_, 1, 1, nullptr, 80, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(hii_->GetDefaultImage(hii_, 1, 0, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(hii_->UpdateForm(hii_, 1, 0, FALSE, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(hii_->GetKeyboardLayout(hii_, nullptr, nullptr), EFI_UNSUPPORTED);
}

} // namespace
