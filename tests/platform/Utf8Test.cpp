/*
 * Checks the conversion from UTF-16 to UTF-8 on a table of strings.
 */
#include "platform/host/Utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Test, ConvertsEveryCodeUnitSequence) {
    struct Case {
        std::u16string text;
        std::string utf8;
    };
    // A surrogate without its partner becomes U+FFFD, and a pair in the wrong order becomes two.
    // One literal is split before b because b is a hex digit and would lengthen the escape.
    const Case cases[] = {
        {u"", ""},
        {u"Boot0001", "Boot0001"},
        {u"\x00E9", "\xC3\xA9"},
        {u"\x2554\x2550", "\xE2\x95\x94\xE2\x95\x90"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"a\xD83D"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xD83D", "\xEF\xBF\xBD"},
        {std::u16string(1, u'\0'), std::string(1, '\0')},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.utf8);
        EXPECT_EQ(host::Utf16ToUtf8(row.text), row.utf8);
    }
}

} // namespace
