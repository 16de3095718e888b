/*
 * Checks formatting into a bounded buffer and the small number helpers around it. PrintToBuffer
 * goes through the print protocol, so most tests run on ConsoleTest, which installs it, and one
 * runs on a fixture without it. Buffers are mostly filled with '#' first, so that a missing NUL or
 * a write past the size shows. The tests of ParseNumber and HexDigitValue check plain conversions
 * and their odd inputs.
 */
#include "console/Print.h"

#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class PrintTest : public ConsoleTest {};

using PrintCall = std::function<UINTN(CHAR16* buffer, UINTN size)>;

// The call is held as a function because the arguments after the format differ in number and type
// from case to case.
struct PrintCase {
    const char* name;
    PrintCall call;
    std::u16string expected;
};

// Every format the driver passes, and the directives' flags, widths and odd endings.
TEST_F(PrintTest, FormatsEachDirectiveThroughTheProtocol) {
    // Static, so that the lambdas below can use it without capturing it.
    static CHAR16 exitText[] = u"Exit";
    // A width is a minimum: "%04x" turns 0x1A into "001A" but leaves 12345 whole, and its letters
    // come out in upper case. An unknown directive is copied as it stands and takes no argument,
    // so in "%q%d" the 5 goes to "%d". A format that ends inside a directive is copied too.
    const PrintCase cases[] = {
        {"zero", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"%d", 0); }, u"0"},
        {"decimal", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"%d", 1234); }, u"1234"},
        {"largest", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"%d", 0xFFFFFFFFu); },
         u"4294967295"},
        {"leading zero", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"0%d", 7); }, u"07"},
        {"boot name",
         [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"Boot%04x", UINT16(0x1A)); },
         u"Boot001A"},
        {"boot name wider than four",
         [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"Boot%04x", 0x12345); },
         u"Boot12345"},
        {"hex upper", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"%X", 0xBEEF); },
         u"BEEF"},
        {"space padded", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"[%5d]", 42); },
         u"[   42]"},
        {"language code",
         [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"%c%c%c", u'e', u'n', u'g'); },
         u"eng"},
        {"wide character",
         [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"%c ", CHAR16(0x4E2D)); },
         u"\u4E2D "},
        {"caption", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u" %s ", exitText); },
         u" Exit "},
        {"marker and text",
         [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"%c %s", u'>', exitText); },
         u"> Exit"},
        {"open bracket", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"[%s ", exitText); },
         u"[Exit "},
        {"null string",
         [](CHAR16* b, UINTN n) {
             // The cast gives the argument the pointer type that "%s" stands for; a null string
             // prints as nothing.
             return PrintToBuffer(b, n, u"[%s]", static_cast<const CHAR16*>(nullptr));
         },
         u"[]"},
        {"percent", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"100%%"); }, u"100%"},
        {"unknown directive", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"%q%d", 5); },
         u"%q5"},
        {"percent at the end", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"ab%"); },
         u"ab%"},
        {"width at the end", [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"ab%04"); },
         u"ab%04"},
        {"form string with a number",
         [](CHAR16* b, UINTN n) { return PrintToBuffer(b, n, u"Boot device %d:", 3); },
         u"Boot device 3:"},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHAR16 buffer[40];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        // The returned count leaves out the NUL.
        EXPECT_EQ(c.call(buffer, 40), c.expected.size());
        EXPECT_EQ(FromChar16(buffer, 40), c.expected);
    }
}

// The size counts characters with the NUL; whatever does not fit is dropped and the text still
// ends in a NUL inside the buffer.
TEST_F(PrintTest, CutsTheOutputToTheSize) {
    struct Case {
        UINTN size;
        std::u16string expected;
    };
    // "Boot0001" has eight characters, so a size of 9 is the first that holds it whole, and 10
    // changes nothing. A size of 1 has room for the NUL alone.
    const Case cases[] = {{1, u""}, {2, u"B"}, {3, u"Bo"}, {9, u"Boot0001"}, {10, u"Boot0001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CHAR16 buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(PrintToBuffer(buffer, c.size, u"Boot%04x", 1), c.expected.size());
        EXPECT_EQ(FromChar16(buffer, 12), c.expected);
        // The first character past the size. The largest size is 10, so the index stays inside the
        // 12 characters.
        EXPECT_EQ(buffer[c.size], u'#') << "wrote past the size";
    }
    CHAR16 untouched = u'#';
    // A size of 0 has no room even for the NUL, so nothing at all may be written.
    EXPECT_EQ(PrintToBuffer(&untouched, 0, u"%d", 5), 0u);
    EXPECT_EQ(untouched, u'#');
}

TEST_F(PrintTest, AHugeWidthFillsTheBufferAndStops) {
    CHAR16 buffer[8];
    // The width has far more digits than an integer can hold. The padding stops after seven zeros
    // and the NUL, so the 5 itself never gets in.
    EXPECT_EQ(PrintToBuffer(buffer, 8, u"%099999999999999999999999d", 5), 7u);
    EXPECT_EQ(FromChar16(buffer, 8), u"0000000");
}

// Built on HostTest instead of ConsoleTest, so the print protocol is not installed.
class PrintWithoutProtocolTest : public HostTest {};

TEST_F(PrintWithoutProtocolTest, WritesNothingAndReturnsZero) {
    CHAR16 buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(PrintToBuffer(buffer, 4, u"%d", 12), 0u);
    EXPECT_EQ(buffer[0], u'#');
    // The buffer is returned even though nothing was written and no NUL was added; the limit of 4
    // is what ends this read.
    EXPECT_EQ(FromChar16(FormatTwoDigits(5, buffer), 4), u"####");
}

TEST_F(PrintTest, FormatTwoDigitsPadsOnlyBelowTen) {
    struct Case {
        INT32 value;
        std::u16string expected;
    };
    // Below ten a zero is put in front, so 7 gives "07"; larger values are printed as they are.
    // The size of 10 leaves nine digits, so 1000000000 loses its last zero.
    const Case cases[] = {{0, u"00"},
                          {7, u"07"},
                          {9, u"09"},
                          {10, u"10"},
                          {12, u"12"},
                          {99, u"99"},
                          {123, u"123"},
                          {2024, u"2024"},
                          {999999999, u"999999999"},
                          {1000000000, u"100000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CHAR16 buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(FormatTwoDigits(c.value, buffer), buffer);
        EXPECT_EQ(FromChar16(buffer, 12), c.expected);
        EXPECT_EQ(buffer[10], u'#') << "a size of 10 characters";
    }
}

TEST_F(PrintTest, ParseNumberReadsTheLeadingDigitsOfTheBase) {
    struct Case {
        const CHAR16* text;
        UINTN base;
        UINT32 expected;
    };
    // Reading stops at the first character that is no digit of the base, and neither spaces nor a
    // sign are skipped, so " 12" and "-5" give 0. Values wrap at 32 bits: 4294967301 is 2^32 + 5
    // and gives 5. Bases 8 and 2 give 0 even for "12", as does a null text, so a result of 0 does
    // not tell a real zero from unusable input.
    const Case cases[] = {
        {u"1F2x", 16, 0x1F2},
        {u"12a", 10, 12},
        {u"abcdef", 16, 0xABCDEF},
        {u"ABCDEF", 16, 0xABCDEF},
        {u"0042", 10, 42},
        {u"", 10, 0},
        {u" 12", 10, 0},
        {u"-5", 10, 0},
        {u"G1", 16, 0},
        {u"4294967295", 10, 0xFFFFFFFF},
        // 32-bit arithmetic wraps without a word.
        {u"4294967296", 10, 0},
        {u"4294967301", 10, 5},
        {u"1FFFFFFFF", 16, 0xFFFFFFFF},
        {u"12", 8, 0},
        {u"12", 2, 0},
        {nullptr, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text) + " base " + std::to_string(c.base));
        EXPECT_EQ(ParseNumber(c.text, c.base), c.expected);
    }
}

TEST_F(PrintTest, HexDigitValueKnowsExactlySixteenDigitsInEachCase) {
    struct Case {
        CHAR16 character;
        bool isDigit;
        UINT8 value;
    };
    // The rejected characters include the direct neighbours of the three ranges, such as '/' and
    // ':' around the decimal digits. 0x0130 has the low byte of '0', so it would pass if only
    // eight bits were compared.
    const Case cases[] = {
        {u'0', true, 0},  {u'9', true, 9},  {u'A', true, 10},   {u'F', true, 15},
        {u'a', true, 10}, {u'f', true, 15}, {u'/', false, 0},   {u':', false, 0},
        {u'@', false, 0}, {u'G', false, 0}, {u'`', false, 0},   {u'g', false, 0},
        {u' ', false, 0}, {0, false, 0},    {0xFF10, false, 0}, {0x0130, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.character));
        // No digit has the value 0xEE, so finding it afterwards proves that the output was not
        // touched.
        UINT8 value = 0xEE;
        EXPECT_EQ(HexDigitValue(&value, c.character), c.isDigit);
        EXPECT_EQ(value, c.isDigit ? c.value : 0xEE) << "a non-digit leaves the output alone";
    }
}

} // namespace
