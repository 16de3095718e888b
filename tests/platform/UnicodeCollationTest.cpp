/*
 * Checks the text matching, comparison, case folding and FAT name conversion that the host's
 * collation object offers through its UEFI protocol table. The calls go through the protocol's
 * function pointers with the protocol itself as first argument, as firmware code would make them.
 * Most tests run a table of rows and put the row in a scoped trace, so a failure names its input.
 * Pattern matching is tested twice: against hand-written answers, and against a slow recursive
 * matcher on a large set of damaged patterns.
 */
#include "platform/host/UnicodeCollation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees a collation object that
// another has used.
class UnicodeCollationTest : public ::testing::Test {
protected:
    host::UnicodeCollation collation;
    // Initialized from collation, so it must stay declared after it: members are built in the
    // order of declaration.
    EFI_UNICODE_COLLATION_PROTOCOL* protocol = collation.protocol();

    // Makes a narrow string for failure messages. A character from 0x80 up is shown as '?', so in
    // a trace a question mark can stand for an accented letter as well as for the wildcard.
    std::string Trace(const char16_t* text) {
        std::string out;
        for (; *text != 0; text++) {
            out += *text < 0x80 ? static_cast<char>(*text) : '?';
        }
        return out;
    }
};

// Four sets stand for exactly four hex digits, so the pattern fits names of eight characters:
// Boot001 is too short and Boot00010 too long.
constexpr const char16_t* BOOT_OPTION_PATTERN = u"Boot[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]";
// Holds lower-case ranges alone, so BOOT00AF can match only if the matcher folds case inside sets
// as well as for plain letters.
constexpr const char16_t* LOWER_BOOT_OPTION_PATTERN = u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";

TEST_F(UnicodeCollationTest, MetaiMatchFollowsTheWildcardRules) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool matches;
    };
    // Edge cases worth knowing: a '-' at the end of a set is a plain character, a ']' outside a
    // set is too, and a set that is not closed matches nothing. U+00D7 and U+00F7 lie 0x20 apart
    // like a case pair but are not one. The last row, many stars and no final b, would take a
    // matcher that retries every star a huge number of steps.
    const Case cases[] = {
        {u"Boot0001", BOOT_OPTION_PATTERN, true},
        {u"Boot00Af", BOOT_OPTION_PATTERN, true},
        {u"BOOT000A", BOOT_OPTION_PATTERN, true},
        {u"Boot000G", BOOT_OPTION_PATTERN, false},
        {u"Boot001", BOOT_OPTION_PATTERN, false},
        {u"Boot00010", BOOT_OPTION_PATTERN, false},
        {u"BootOrder", BOOT_OPTION_PATTERN, false},
        {u"Boot0001", LOWER_BOOT_OPTION_PATTERN, true},
        {u"BOOT00AF", LOWER_BOOT_OPTION_PATTERN, true},
        {u"Boot00-1", LOWER_BOOT_OPTION_PATTERN, false},
        {u"BootNext", LOWER_BOOT_OPTION_PATTERN, false},
        {u"", u"", true},
        {u"a", u"", false},
        {u"", u"*", true},
        {u"", u"?", false},
        {u"abc", u"*", true},
        {u"abc", u"a*c", true},
        {u"ac", u"a*c", true},
        {u"abc", u"a*d", false},
        {u"mississippi", u"*sip*", true},
        {u"mississippi", u"m*iss*ppi", true},
        {u"mississippi", u"m*iss*ppx", false},
        {u"\\EFI\\BOOT\\BOOTX64.EFI", u"*.efi", true},
        {u"abc", u"a?c", true},
        {u"ac", u"a?c", false},
        {u"b", u"[abc]", true},
        {u"d", u"[abc]", false},
        {u"B", u"[a-c]", true},
        {u"-", u"[a-]", true},
        {u"x", u"[a-]", false},
        {u"]", u"]", true},
        {u"a", u"[a", false},
        {u"a", u"a[", false},
        {u"", u"[a]", false},
        {u"\x00E9t\x00C9", u"\x00C9T\x00E9", true},
        {u"\x00E9", u"[\x00C0-\x00DE]", true},
        {u"\x00D7", u"\x00F7", false},
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", u"*a*a*a*a*a*a*a*a*a*a*a*a*b", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(Trace(row.text) + " ~ " + Trace(row.pattern));
        // Compares a BOOLEAN with a bool as integers, so a match has to be reported as exactly 1,
        // not just as non-zero.
        EXPECT_EQ(protocol->MetaiMatch(protocol, row.text, row.pattern), row.matches);
    }
}

// Takes the text between the brackets and tries the character as given, lowered and raised,
// because a range may be written in either case: U+00E9 falls in C0-DE only through its upper-case
// form C9.
bool ReferenceSetContains(std::u16string_view set, char16_t character) {
    const char16_t variants[] = {character, host::FoldToLower(character),
                                 host::FoldToUpper(character)};
    // A range needs a character after the '-', and takes three places; anything else takes one.
    // For "a-" the test 0 + 2 < 2 fails, so 'a' and '-' are read as two single members. A range
    // with its ends reversed contains nothing.
    for (size_t i = 0; i < set.size(); i += (i + 2 < set.size() && set[i + 1] == u'-') ? 3 : 1) {
        char16_t high = (i + 2 < set.size() && set[i + 1] == u'-') ? set[i + 2] : set[i];
        for (char16_t variant : variants) {
            if (set[i] <= variant && variant <= high) {
                return true;
            }
        }
    }
    return false;
}

// A plain recursive matcher with the same rules; the protocol's one must agree with it.
bool ReferenceMatch(std::u16string_view text, std::u16string_view pattern) {
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern[0] == u'*') {
        // The bound includes text.size(), so the star may swallow the whole text; without that,
        // "*" would not match an empty text.
        for (size_t skip = 0; skip <= text.size(); skip++) {
            if (ReferenceMatch(text.substr(skip), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    // Index of the last pattern character this step uses: 0 for a single character, the bracket's
    // position for a set. For "[abc]x" it is 4, so the members are substr(1, 3) and the rest
    // starts at 5. An unclosed set gives npos and must be refused before the additions below,
    // where npos + 1 would wrap to 0.
    size_t close = pattern[0] == u'[' ? pattern.find(u']', 1) : 0;
    if (text.empty() || close == std::u16string_view::npos) {
        return false;
    }
    bool matches = pattern[0] == u'[' ? ReferenceSetContains(pattern.substr(1, close - 1), text[0])
                   : pattern[0] == u'?'
                       ? true
                       : host::FoldToLower(pattern[0]) == host::FoldToLower(text[0]);
    return matches && ReferenceMatch(text.substr(1), pattern.substr(close + 1));
}

// Every pattern one truncation or one substituted character away from a few real ones: the
// matcher agrees with the reference and never reads past a broken set.
TEST_F(UnicodeCollationTest, MetaiMatchAgreesWithAReferenceOnDamagedPatterns) {
    const std::u16string bases[] = {BOOT_OPTION_PATTERN, u"*.efi", u"a*b?c[x-z]*", u"[]-[*?]"};
    const std::u16string texts[] = {u"Boot00aF", u"boot12", u"",      u"ab?cy",
                                    u"a.EFI",    u"[]-*?",  u"abxcz", u"Boot0001.efi"};
    const char16_t substitutes[] = {u'*', u'?', u'[', u']', u'-', u'a', u'B', u'0'};
    std::vector<std::u16string> patterns;
    for (const std::u16string& base : bases) {
        // Runs one step past the last character so that the undamaged pattern is added too, as the
        // truncation of full length; there is nothing to substitute at that position.
        for (size_t position = 0; position <= base.size(); position++) {
            patterns.push_back(base.substr(0, position));
            for (char16_t substitute : substitutes) {
                std::u16string damaged = base;
                if (position < base.size()) {
                    damaged[position] = substitute;
                    patterns.push_back(damaged);
                }
            }
        }
    }
    for (const std::u16string& pattern : patterns) {
        for (const std::u16string& text : texts) {
            SCOPED_TRACE(Trace(text.c_str()) + " ~ " + Trace(pattern.c_str()));
            // The exact length, so that a read past the pattern's NUL shows under the sanitizer.
            std::vector<char16_t> exact(pattern.begin(), pattern.end());
            exact.push_back(0);
            bool matches = protocol->MetaiMatch(protocol, text.c_str(), exact.data()) != FALSE;
            EXPECT_EQ(matches, ReferenceMatch(text, pattern));
        }
    }
}

TEST_F(UnicodeCollationTest, StriCollOrdersWithoutCase) {
    struct Case {
        const char16_t* first;
        const char16_t* second;
        int sign;
    };
    const Case cases[] = {
        {u"abc", u"ABC", 0}, {u"", u"", 0},      {u"abc", u"abd", -1},      {u"b", u"A", 1},
        {u"ab", u"abc", -1}, {u"abc", u"ab", 1}, {u"\x00C9", u"\x00E9", 0}, {u"Boot", u"boot", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(Trace(row.first) + " vs " + Trace(row.second));
        INTN result = protocol->StriColl(protocol, row.first, row.second);
        // Reduces the result to -1, 0 or 1, since the size of a non-zero result is not part of
        // what is tested.
        EXPECT_EQ((result > 0) - (result < 0), row.sign);
    }
}

TEST_F(UnicodeCollationTest, StrLwrAndStrUprFoldAsciiAndLatin1) {
    // The multiplication and division signs, sharp s, y with diaeresis and omega have no partner
    // in Latin-1 and stay as they are.
    std::u16string upper = u"HELLO, \x00C0\x00D6\x00D8\x00DE \x00D7\x00F7\x00DF\x00FF\x03A9 09";
    std::u16string lower = u"hello, \x00E0\x00F6\x00F8\x00FE \x00D7\x00F7\x00DF\x00FF\x03A9 09";
    std::u16string text = upper;
    // Folds in place. The string's own terminator marks the end for the call, and the raising
    // below starts from the lowered text, so both directions are covered.
    protocol->StrLwr(protocol, text.data());
    EXPECT_EQ(text, lower);
    protocol->StrUpr(protocol, text.data());
    EXPECT_EQ(text, upper);
}

TEST_F(UnicodeCollationTest, FatToStrStopsAtTheFieldSizeOrANul) {
    struct Case {
        const char* fat;
        UINTN size;
        std::u16string text;
    };
    // The size is that of the FAT field, not of the output: a full field has no NUL, yet the
    // result must get one. Byte C9 must become U+00C9; widening it as a signed char would give
    // U+FFC9.
    const Case cases[] = {
        {"README  TXT", 11, u"README  TXT"},
        {"BOOTX64 EFI", 8, u"BOOTX64 "},
        {"AB\0CD", 5, u"AB"},
        {"AB", 0, u""},
        {"\xC9T\xC9", 3, u"\x00C9T\x00C9"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.fat);
        char16_t text[16];
        // Filler in place of zeros makes a missing terminator show up as extra '#' characters in
        // the comparison.
        std::fill(std::begin(text), std::end(text), u'#');
        protocol->FatToStr(protocol, row.size, row.fat, text);
        EXPECT_EQ(std::u16string(text), row.text);
    }
}

TEST_F(UnicodeCollationTest, StrToFatMakesUpperCaseLegalNamesWithinTheField) {
    struct Case {
        const char16_t* text;
        UINTN size;
        std::string fat; // what lands in the field; a NUL follows when it is shorter
        bool replaced;
    };
    // Spaces and periods are dropped without counting as a replacement, while illegal characters
    // and those outside Latin-1 become '_' and do count. Letters are raised first, so U+00E9 is
    // stored as the single byte C9.
    const Case cases[] = {
        {u"boot", 8, "BOOT", false},
        {u"efi", 3, "EFI", false},
        {u"toolongname", 8, "TOOLONGN", false},
        {u"a*b", 8, "A_B", true},
        {u"a+b,c;d=e[f]g", 16, "A_B_C_D_E_F_G", true},
        {u"read me.txt", 16, "READMETXT", false},
        {u"\x00E9t\x00E9", 8, "\xC9T\xC9", false},
        {u"\x4E2D\x0001", 8, "__", true},
        {u"", 8, "", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(Trace(row.text));
        char fat[20];
        std::memset(fat, '#', sizeof fat);
        BOOLEAN replaced = protocol->StrToFat(protocol, row.text, row.size, fat);
        EXPECT_EQ(replaced != FALSE, row.replaced);
        EXPECT_EQ(std::string(fat, row.fat.size()), row.fat);
        // Finds the first byte the call must leave alone. "boot" in a field of 8 puts a NUL at 4,
        // so byte 5 must still be filler; "toolongname" fills all 8 without a NUL, so byte 8 must
        // be.
        size_t next = row.fat.size();
        if (next < row.size) {
            EXPECT_EQ(fat[next], '\0');
            next++;
        }
        EXPECT_EQ(fat[next], '#') << "wrote past the field of " << row.size;
    }
}

TEST(UnicodeCollationLanguagesTest, NamesTheLanguagesItWasGiven) {
    host::UnicodeCollation current;
    // Both objects live at once, so the second language string must not replace the first.
    host::UnicodeCollation older("eng");
    EXPECT_STREQ(current.protocol()->SupportedLanguages, "en");
    EXPECT_STREQ(older.protocol()->SupportedLanguages, "eng");
}

} // namespace
