/*
 * Runs small .uni texts through ReadUni and checks the languages, token numbers and texts that
 * come out, then carries the same result on into string packages and a token header. Good input
 * goes through Read, which turns a refusal into a test failure. Refused input calls ReadUni
 * directly, so that the place and message of its diagnostic can be compared with a table.
 * StringPackageTest holds a forms database that its test creates and TearDown destroys.
 */
#include "tools/boardc/UniReader.h"
#include "tools/boardc/StringPackage.h"

#include "platform/framework/HiiDatabase.h"
#include "platform/framework/HiiFont.h"
#include "platform/framework/HiiPackageCheck.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/HostTest.h"

#include <gtest/gtest.h>

namespace {

using boardc::BoardDiagnostics;
using boardc::ReadUni;
using boardc::UniStrings;

// A raw string, so the backslash escapes reach the reader undecoded. STR_FIXED has no French text
// on purpose, and STR_AFTER puts its directives on one line and splits its English text into two
// literals.
const char* const TWO_LANGUAGES = R"(// Board strings.
#langdef eng "English"
#langdef fra "Fran\u00e7ais"

#string STR_FIRST
#language eng "First"
#language fra "Premier"
#string STR_FIXED #token 2
#language eng "Fixed"
#string STR_AFTER #language eng "Line\none " "joined" #language fra "\wideW\narrow\"q\"\\"
)";

// A refusal is recorded as a non-fatal failure with the diagnostics in its message, and the caller
// goes on with an empty UniStrings.
UniStrings Read(const std::string& text) {
    BoardDiagnostics diagnostics;
    std::optional<UniStrings> strings = ReadUni("board.uni", text, &diagnostics);
    EXPECT_TRUE(strings.has_value()) << diagnostics.Format();
    return strings.value_or(UniStrings{});
}

TEST(UniReaderTest, ReadsLanguagesTextsAndNumbers) {
    UniStrings strings = Read(TWO_LANGUAGES);
    ASSERT_EQ(strings.languages.size(), 2u);
    EXPECT_EQ(strings.languages[1].code, "fra");
    EXPECT_EQ(strings.languages[1].printableName, u"Fran\u00E7ais");
    // STR_FIXED claims 2, so the unnumbered strings take 1 and then 3.
    EXPECT_EQ(strings.tokens,
              (boardc::TokenMap{{"STR_FIRST", 1}, {"STR_FIXED", 2}, {"STR_AFTER", 3}}));
    const auto& english = strings.languages[0].texts;
    const auto& french = strings.languages[1].texts;
    // Texts are indexed by token, so tokens 1 to 3 need four slots and slot 0 stays empty.
    ASSERT_EQ(english.size(), 4u);
    EXPECT_FALSE(english[0].has_value());
    // Adjacent literals are joined with nothing between them; the space comes from the end of the
    // first.
    EXPECT_EQ(english[3], u"Line\none joined");
    EXPECT_EQ(french[1], u"Premier");
    // No French text: the primary language's stands in.
    EXPECT_EQ(french[2], u"Fixed");
    // \wide and \narrow each become one unit, 0xFFF1 and 0xFFF0, and the letter after the escape
    // is ordinary text.
    EXPECT_EQ(french[3], std::u16string({0xFFF1, u'W', 0xFFF0, u'"', u'q', u'"', u'\\'}));
}

TEST(UniReaderTest, NumbersSkipEveryClaimedTokenAndLeaveHolesEmpty) {
    UniStrings strings = Read("#langdef eng \"English\"\n"
                              "#string A #language eng \"a\"\n"
                              "#string HIGH #token 0x6 #language eng \"h\"\n"
                              "#string B #language eng \"b\"\n"
                              "#string ONE #token 1 #language eng \"o\"\n");
    // ONE claims 1 further down the text, yet A already avoids it: claims from the whole text are
    // known before the unnumbered strings get theirs.
    EXPECT_EQ(strings.tokens.at("A"), 2);
    EXPECT_EQ(strings.tokens.at("B"), 3);
    const auto& texts = strings.languages[0].texts;
    // The highest token is 6, so there are seven slots; 4 and 5 belong to no string.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_FALSE(texts[4].has_value());
    EXPECT_EQ(texts[6], u"h");
}

TEST(UniReaderTest, ReadsUtf16WithByteOrderMark) {
    std::u16string source =
        u"#langdef deu \"Deutsch\"\n#string S #language deu \"\u00FCber \U0001F600\"";
    // The byte order mark for little-endian, which is why the loop writes the low byte of each
    // unit first.
    std::string bytes = "\xFF\xFE";
    // Goes by UTF-16 units, so the character beyond U+FFFF is written as its two surrogates.
    for (char16_t unit : source) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    UniStrings strings = Read(bytes);
    EXPECT_EQ(strings.languages[0].texts[1], u"\u00FCber \U0001F600");
}

// One refused input. Line and column count from 1, and message is a fragment that the diagnostic
// must contain, not its full wording.
struct BrokenCase {
    std::string text;
    int line;
    int column;
    const char* message;
};

// The place is that of the offending token: the bad escape is reported at its backslash, column
// 30, but an unterminated text at its opening quote, column 25. Encoding faults are reported at
// 1:1 wherever they stand. The surrogate row passes its length because its bytes include a NUL.
const BrokenCase BROKEN[] = {
    {"#string S #language eng \"x\"", 1, 1, "before any #langdef"},
    {"#langdef en \"English\"", 1, 10, "three lower-case"},
    {"#langdef eng \"E\"\n#langdef eng \"E\"", 2, 10, "declared twice"},
    {"#langdef eng \"E\"\n#string S\n#language fra \"x\"", 3, 11, "not declared"},
    {"#langdef eng \"E\"\n#string S #language eng \"x\" #language eng \"y\"", 2, 39, "two texts"},
    {"#langdef eng \"E\"\n#string S #language eng \"x\"\n#string S", 3, 9, "defined twice"},
    {"#langdef eng \"E\"\n#string S #token 0 #language eng \"x\"", 2, 18, "from 1 to 65534"},
    {"#langdef eng \"E\"\n#string S #token 65535", 2, 18, "from 1 to 65534"},
    {"#langdef eng \"E\"\n#string S #token 99999999999", 2, 18, "too large"},
    {"#langdef eng \"E\"\n#string A #token 4 #language eng \"a\"\n#string B #token 4 "
     "#language eng \"b\"",
     3, 9, "taken by 'A'"},
    {"#langdef eng \"E\"\n#string S #language eng \"open", 2, 25, "unterminated"},
    {"#langdef eng \"E\"\n#string S #language eng \"bad \\q\"", 2, 30, "unknown escape"},
    {"#langdef eng \"E\"\n#string S #language eng \"\\u12\"", 2, 26, "four hexadecimal"},
    {"#langdef eng \"E\"\n#langdef fra \"F\"\n#string S #language fra \"x\"", 3, 9,
     "no text in 'eng'"},
    {"#include \"other.uni\"", 1, 1, "unknown directive #include"},
    {"#langdef eng \"E\"\n#language eng \"x\"", 2, 1, "outside a #string"},
    {"#langdef eng \"E\"\n#string", 2, 1, "expected a string name"},
    {"#langdef eng \"E\" @", 1, 18, "unexpected character"},
    {"STR_X", 1, 1, "expected #langdef"},
    {"// only a comment", 1, 1, "no #langdef"},
    {"#langdef eng \"\xC3\"", 1, 1, "invalid UTF-8"},
    {std::string("\xFF\xFE\x00\xD8", 4), 1, 1, "lone UTF-16 surrogate"},
    {"\xFF\xFE\x41", 1, 1, "odd length"},
};

TEST(UniReaderTest, BrokenInputGivesPlaceAndMessage) {
    for (const BrokenCase& broken : BROKEN) {
        SCOPED_TRACE(testing::PrintToString(broken.text));
        BoardDiagnostics diagnostics;
        EXPECT_FALSE(ReadUni("board.uni", broken.text, &diagnostics).has_value());
        // Exactly one error is expected, and the assertion also guards the index below.
        ASSERT_EQ(diagnostics.Errors().size(), 1u) << diagnostics.Format();
        const boardc::BoardDiagnostic& error = diagnostics.Errors()[0];
        EXPECT_EQ(error.file, "board.uni");
        EXPECT_EQ(error.line, broken.line) << error.message;
        EXPECT_EQ(error.column, broken.column) << error.message;
        EXPECT_NE(error.message.find(broken.message), std::string::npos) << error.message;
    }
}

// Some cuts end after a complete string and are valid, so the test asks for exactly one outcome, a
// result or an error, and not for a refusal.
TEST(UniReaderTest, EveryCutOfAGoodFileIsReadOrRejectedCleanly) {
    std::string text = TWO_LANGUAGES;
    for (size_t length = 0; length < text.size(); length++) {
        BoardDiagnostics diagnostics;
        std::optional<UniStrings> strings =
            ReadUni("cut.uni", text.substr(0, length), &diagnostics);
        EXPECT_NE(strings.has_value(), diagnostics.HasErrors()) << length;
    }
}

// The packs go into the real forms database, which checks them as it would any driver's, and
// every token reads back in each language.
class StringPackageTest : public HostTest {
protected:
    // The database goes before the base fixture, the reverse of the order in which they were set
    // up.
    void TearDown() override {
        DestroyHiiDatabase(&database_);
        HostTest::TearDown();
    }

    // Reads one string back through the protocol. A failed call gives a marker text, so the
    // comparison in the test fails visibly instead of matching an empty string.
    std::u16string Fetch(EFI_HII_HANDLE handle, uint16_t token, const char16_t* language) {
        CHAR16 buffer[64] = {};
        // The capacity is given in bytes, not in characters.
        UINTN length = sizeof(buffer);
        std::vector<CHAR16> code = ToChar16(language);
        EFI_STATUS status = database_->Protocol.GetString(&database_->Protocol, handle, token, TRUE,
                                                          code.data(), &length, buffer);
        return status == EFI_SUCCESS ? FromChar16(buffer) : u"<missing>";
    }

    HiiDatabase* database_ = nullptr;
};

TEST_F(StringPackageTest, PacksRegisterAndReadBackInEveryLanguage) {
    UniStrings strings = Read(TWO_LANGUAGES);
    Bytes run = boardc::BuildStringPackages(strings);
    UINTN runSize = 0;
    ASSERT_EQ(CheckStringRun(run.data(), &runSize), EFI_SUCCESS);
    // What follows the checked run is exactly one more pack header.
    EXPECT_EQ(runSize + sizeof(EFI_HII_PACK_HEADER), run.size());

    ASSERT_EQ(CreateHiiDatabase(BuiltInFont(), &database_), EFI_SUCCESS);
    PackageList list({run});
    EFI_HII_HANDLE handle = 0;
    ASSERT_EQ(database_->Protocol.NewPack(&database_->Protocol, list.get(), &handle), EFI_SUCCESS);
    // Token 2 in French must give the English text, because the reader had already filled that gap
    // before the packages were built.
    EXPECT_EQ(Fetch(handle, 1, u"eng"), u"First");
    EXPECT_EQ(Fetch(handle, 1, u"fra"), u"Premier");
    EXPECT_EQ(Fetch(handle, 2, u"fra"), u"Fixed");
    EXPECT_EQ(Fetch(handle, 3, u"eng"), u"Line\none joined");
}

// The name passed in becomes the prefix of the namespace, and the constants carry the numbers the
// reader assigned.
TEST(StringPackageTokenHeaderTest, NamesEveryToken) {
    std::string header = boardc::BuildTokenHeader(Read(TWO_LANGUAGES), "Demo");
    EXPECT_NE(header.find("namespace DemoTokens"), std::string::npos);
    EXPECT_NE(header.find("constexpr uint16_t STR_FIXED = 2;"), std::string::npos);
    EXPECT_NE(header.find("constexpr uint16_t STR_AFTER = 3;"), std::string::npos);
}

} // namespace
