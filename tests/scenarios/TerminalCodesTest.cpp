// What the terminal sends, decoded into keys, and console attributes as ANSI colours.
#include "sim/TerminalCodes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalCodesTest, SequencesBecomeTheirKeys) {
    struct Case {
        const char* bytes;
        uint16_t scanCode;
        char16_t character;
    };
    // One key can have several spellings: F1 comes as ESC O P or as ESC [ [ A. The numbers before
    // a tilde have gaps, so they cannot be computed from the key: 21 is F10 but 24 is F12.
    // Carriage return and line feed both mean Enter, and 0x7F means backspace.
    const Case CASES[] = {{"\x1b[A", SCAN_UP, 0},
                          {"\x1b[D", SCAN_LEFT, 0},
                          {"\x1bOP", SCAN_F1, 0},
                          {"\x1b[12~", SCAN_F2, 0},
                          {"\x1b[21~", SCAN_F10, 0},
                          {"\x1b[24~", SCAN_F12, 0},
                          {"\x1b[18~", SCAN_F7, 0},
                          {"\x1b[6~", SCAN_PAGE_DOWN, 0},
                          {"\x1b[H", SCAN_HOME, 0},
                          {"\r", 0, u'\r'},
                          {"\n", 0, u'\r'},
                          {"\x7f", 0, u'\b'},
                          {"\t", 0, u'\t'},
                          {"q", 0, u'q'},
                          {"+", 0, u'+'},
                          {"-", 0, u'-'},
                          {"\x1b[[A", SCAN_F1, 0},
                          {"\x1b[[E", SCAN_F5, 0},
                          {"\xC3\xA9", 0, u'\u00E9'},
                          {"\xE2\x82\xAC", 0, u'\u20AC'}};
    for (const Case& row : CASES) {
        // Leaves out the first byte, which is the unprintable ESC in most rows; a one-byte row
        // gets an empty label.
        SCOPED_TRACE(row.bytes + 1);
        std::string pending = row.bytes;
        // The decoder takes the bytes it has used out of `pending`. False means that more input
        // may follow, so a complete sequence must give its key without waiting.
        std::vector<EFI_INPUT_KEY> keys = sim::DecodeTerminalInput(&pending, false);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].ScanCode, row.scanCode);
        EXPECT_EQ(keys[0].UnicodeChar, row.character);
        EXPECT_TRUE(pending.empty());
    }
}

TEST(TerminalCodesTest, BrokenUtf8GivesNoKeyAndAHalfCharacterWaits) {
    struct Case {
        const char* bytes;
        const char16_t* characters;
    };
    // Each string ends in a plain character that must come through.
    const Case CASES[] = {{"\x80"
                           "a",
                           u"a"},
                          {"\xC3(", u"("},
                          {"\xC0\xAF"
                           "b",
                           u"b"},
                          {"\xED\xA0\x80"
                           "c",
                           u"c"},
                          {"\xF0\x9F\x98\x80"
                           "d",
                           u"d"},
                          {"\xFF\xFE"
                           "e",
                           u"e"}};
    // The rows are a stray continuation byte, a lead byte followed by a plain character, an
    // overlong form, an encoded surrogate, a character above U+FFFF and bytes that UTF-8 never
    // uses. The fifth is valid UTF-8 but does not fit the single 16-bit UnicodeChar, so it gives
    // no key either.
    for (const Case& row : CASES) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(row.characters)));
        std::string pending = row.bytes;
        std::u16string got;
        for (const EFI_INPUT_KEY& key : sim::DecodeTerminalInput(&pending, true)) {
            got += key.UnicodeChar;
        }
        EXPECT_EQ(got, row.characters);
        EXPECT_TRUE(pending.empty());
    }
    // Two of the three bytes of U+20AC: they must stay in `pending` untouched until the last one
    // completes them.
    std::string pending = "\xE2\x82";
    EXPECT_TRUE(sim::DecodeTerminalInput(&pending, false).empty());
    EXPECT_EQ(pending, "\xE2\x82");
    pending += "\xAC";
    std::vector<EFI_INPUT_KEY> keys = sim::DecodeTerminalInput(&pending, false);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].UnicodeChar, u'\u20AC');
}

TEST(TerminalCodesTest, AHalfSequenceWaitsForTheRestAndALoneEscapeIsEscape) {
    std::string pending = "a\x1b[2";
    std::vector<EFI_INPUT_KEY> keys = sim::DecodeTerminalInput(&pending, false);
    ASSERT_EQ(keys.size(), 1u);
    // The plain "a" is delivered at once and only the unfinished sequence is held back; with "1~"
    // added it reads ESC [ 21 ~, which is F10.
    EXPECT_EQ(pending, "\x1b[2");
    pending += "1~";
    keys = sim::DecodeTerminalInput(&pending, false);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].ScanCode, SCAN_F10);

    pending = "\x1b";
    // A lone ESC may be the start of a sequence, so it is held while more input may come. Passing
    // true ends the wait and makes it the Escape key.
    EXPECT_TRUE(sim::DecodeTerminalInput(&pending, false).empty());
    keys = sim::DecodeTerminalInput(&pending, true);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].ScanCode, SCAN_ESC);
    EXPECT_TRUE(pending.empty());
}

TEST(TerminalCodesTest, AnUnknownSequenceGivesEscapeAndItsBytes) {
    std::string pending = "\x1b[99~";
    std::vector<EFI_INPUT_KEY> keys = sim::DecodeTerminalInput(&pending, false);
    // Five keys for five bytes: Escape, then '[', '9', '9' and '~', so nothing typed is lost.
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].ScanCode, SCAN_ESC);
    EXPECT_EQ(keys[1].UnicodeChar, u'[');
    EXPECT_TRUE(pending.empty());
}

TEST(TerminalCodesTest, UefiColoursMapToAnsiColours) {
    struct Case {
        uint8_t attribute;
        const char* sgr;
    };
    // UEFI and ANSI number red and blue the other way round: in 0x1F background 1 is blue, ANSI
    // 44, and in 0x4E background 4 is red, ANSI 41. Foregrounds from 8 up use the bright codes, so
    // E becomes 93. In 0x8A the top bit is no part of the background, which stays black, 40.
    const Case CASES[] = {{0x07, "\x1b[0;37;40m"}, {0x1F, "\x1b[0;97;44m"},
                          {0x70, "\x1b[0;30;47m"}, {0x4E, "\x1b[0;93;41m"},
                          {0x36, "\x1b[0;33;46m"}, {0x8A, "\x1b[0;92;40m"}};
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.attribute);
        EXPECT_EQ(sim::AnsiAttribute(row.attribute), row.sgr);
    }
}

} // namespace
