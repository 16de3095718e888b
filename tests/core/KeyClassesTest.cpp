/*
 * Runs one table of packed keys through DefaultKeyClass and then through ClassifyKeyHook, and
 * expects the same class from both. A row pairs a 32-bit key with the class it must get, so a new
 * rule needs a row only once. SCOPED_TRACE puts the row's name into a failure message, and
 * EXPECT_EQ lets the remaining rows run after a mismatch.
 */
#include "core/KeyClasses.h"
#include "core/HookPoints.h"

#include "efi/SimpleTextInput.h"

#include <gtest/gtest.h>

namespace {

// The scan code fills the low 16 bits and the character the high 16, so Key(SCAN_ESC, u'a') is
// 0x00610017.
constexpr uint32_t Key(uint16_t scanCode, char16_t character) {
    return scanCode | (static_cast<uint32_t>(character) << 16);
}

struct KeyCase {
    const char* name;
    uint32_t key;
    uint32_t keyClass;
};

// Once a scan code is set the character no longer counts: F1 with 'x' is KEY_NONE, not KEY_LETTER.
// Character ranges are tested at both ends and one step outside, as with '/' and ':' around '0' to
// '9'.
const KeyCase KEY_CASES[] = {
    {"A, no scan code", 0x00410000, KEY_LETTER},
    {"left", Key(SCAN_LEFT, 0), KEY_LEFT},
    {"right", Key(SCAN_RIGHT, 0), KEY_RIGHT},
    {"up", Key(SCAN_UP, 0), KEY_UP},
    {"down", Key(SCAN_DOWN, 0), KEY_DOWN},
    {"escape", Key(SCAN_ESC, 0), KEY_ESCAPE},
    {"escape with a character: the scan code decides", Key(SCAN_ESC, u'a'), KEY_ESCAPE},
    {"up with a digit", Key(SCAN_UP, u'7'), KEY_UP},
    {"F1 with a letter", Key(SCAN_F1, u'x'), KEY_NONE},
    {"F10", Key(SCAN_F10, 0), KEY_NONE},
    {"home", Key(SCAN_HOME, 0), KEY_NONE},
    {"delete with backspace character", Key(SCAN_DELETE, u'\b'), KEY_NONE},
    {"scan code above the table", Key(0x8001, u'+'), KEY_NONE},
    {"tab", Key(0, u'\t'), KEY_TAB},
    {"carriage return", Key(0, u'\r'), KEY_ENTER},
    {"line feed is no enter", Key(0, u'\n'), KEY_NONE},
    {"plus", Key(0, u'+'), KEY_PLUS},
    {"minus", Key(0, u'-'), KEY_MINUS},
    {"backspace", Key(0, u'\b'), KEY_BACKSPACE},
    {"a", Key(0, u'a'), KEY_LETTER},
    {"z", Key(0, u'z'), KEY_LETTER},
    {"Z", Key(0, u'Z'), KEY_LETTER},
    {"before A", Key(0, u'@'), KEY_NONE},
    {"after Z", Key(0, u'['), KEY_NONE},
    {"before a", Key(0, u'`'), KEY_NONE},
    {"after z", Key(0, u'{'), KEY_NONE},
    {"0", Key(0, u'0'), KEY_DIGIT},
    {"9", Key(0, u'9'), KEY_DIGIT},
    {"before 0", Key(0, u'/'), KEY_NONE},
    {"after 9", Key(0, u':'), KEY_NONE},
    {"space", Key(0, u' '), KEY_NONE},
    {"accented letter", Key(0, u'\u00E9'), KEY_NONE},
    {"fullwidth A", Key(0, u'\uFF21'), KEY_NONE},
    {"nothing at all", 0, KEY_NONE},
};

TEST(DefaultKeyClass, ClassifiesEveryKindOfKey) {
    for (const KeyCase& row : KEY_CASES) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DefaultKeyClass(row.key), row.keyClass);
    }
}

// The build registers the default classes, so the hook point answers the same.
TEST(ClassifyKeyHook, GivesTheDefaultClasses) {
    for (const KeyCase& row : KEY_CASES) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClassifyKeyHook(row.key), row.keyClass);
    }
}

} // namespace
