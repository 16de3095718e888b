/*
 * Checks how the HII protocol measures text, looks up glyphs and paints them, through TestString,
 * GetGlyph and GlyphToBlt on the database the fixture sets up. The measuring tests send tables of
 * MeasureCase through ExpectMeasures, first on the built-in font alone and then with a registered
 * font package that gives some characters a second width. The painting tests fetch glyph bytes
 * with GetGlyph, hand them to GlyphToBlt and turn the pixels back into rows of text, so that a
 * failure reads as a picture.
 */
#include "platform/framework/HiiGlyphs.h"

#include "tests/platform/HiiTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// U+E000 is a private-use character that no font of the system draws.
constexpr char16_t MISSING = u'\uE000';

// What one TestString call leaves behind. firstMissing goes in as the start index and comes back
// as the index where measuring stopped, which is the text's length when nothing was missing.
struct Measure {
    EFI_STATUS status;
    UINT32 firstMissing;
    UINT32 size;
};

struct MeasureCase {
    std::u16string text;
    UINT32 start;
    Measure expected;
};

class HiiGlyphsTest : public HiiTest {
protected:
    Measure TestString(const std::u16string& text, UINT32 start = 0, UINT32 size = 0) {
        std::vector<CHAR16> copy = ToChar16(text);
        // Both values are read as well as written by the call, so they must be seeded:
        // firstMissing with the start index, size with the sum to add to.
        Measure result = {EFI_SUCCESS, start, size};
        result.status = hii_->TestString(hii_, copy.data(), &result.firstMissing, &result.size);
        return result;
    }

    void ExpectMeasures(const std::vector<MeasureCase>& cases) {
        for (const MeasureCase& c : cases) {
            SCOPED_TRACE(ToUtf8(c.text.c_str()) + " from " + std::to_string(c.start));
            Measure got = TestString(c.text, c.start);
            EXPECT_EQ(got.status, c.expected.status);
            EXPECT_EQ(got.firstMissing, c.expected.firstMissing);
            EXPECT_EQ(got.size, c.expected.size);
        }
    }
};

// Widths add up glyph by glyph: A, U+4E00 and U+FF21 give 19 + 38 + 38 = 95. In the resumed case
// the start 2 leaves B and C, so the size is 2 * 19 = 38 while the index still ends at 4, counted
// from the beginning of the text.
TEST_F(HiiGlyphsTest, TestStringAddsNineteenPerNarrowAndThirtyEightPerWideGlyph) {
    std::vector<MeasureCase> cases = {
        {u"", 0, {EFI_SUCCESS, 0, 0}},
        {u"AB", 0, {EFI_SUCCESS, 2, 38}},
        {u"\u00E9\u0416\u03A9\u2500", 0, {EFI_SUCCESS, 4, 76}},
        {u"\u4E00", 0, {EFI_SUCCESS, 1, 38}},
        {u"A\u4E00\uFF21", 0, {EFI_SUCCESS, 3, 95}},
        // The markers take no glyph; the built-in font has one width per character.
        {u"\uFFF1A\uFFF0B", 0, {EFI_SUCCESS, 4, 38}},
        {u"\uFFF0\u4E00", 0, {EFI_SUCCESS, 2, 38}},
        // It stops at the first character it has no glyph for and resumes after it.
        {u"A" + std::u16string(1, MISSING) + u"BC", 0, {EFI_NOT_FOUND, 1, 19}},
        {u"A" + std::u16string(1, MISSING) + u"BC", 2, {EFI_SUCCESS, 4, 38}},
        {std::u16string(1, MISSING), 0, {EFI_NOT_FOUND, 0, 0}},
    };
    ExpectMeasures(cases);
    // The size is added to what the caller holds.
    EXPECT_EQ(TestString(u"A", 0, 100).size, 119u);
}

// A start equal to the length is allowed, as the empty text measured from 0 shows. Index 3 in a
// text of two characters is one beyond that.
TEST_F(HiiGlyphsTest, TestStringRefusesAStartPastTheEnd) {
    EXPECT_EQ(TestString(u"AB", 3).status, EFI_INVALID_PARAMETER);
    UINT32 first = 0;
    EXPECT_EQ(hii_->TestString(hii_, nullptr, &first, &first), EFI_INVALID_PARAMETER);
}

// One byte fills all rows, so a test can recognise the glyph from whichever row it looks at.
EFI_NARROW_GLYPH Narrow(char16_t character, uint8_t fill) {
    EFI_NARROW_GLYPH glyph = {};
    glyph.UnicodeWeight = character;
    std::memset(glyph.GlyphCol1, fill, sizeof(glyph.GlyphCol1));
    return glyph;
}

// The two halves get separate fill bytes so that a test can tell the left column from the right
// one in the buffer that GetGlyph returns.
EFI_WIDE_GLYPH Wide(char16_t character, uint8_t left, uint8_t right) {
    EFI_WIDE_GLYPH glyph = {};
    glyph.UnicodeWeight = character;
    glyph.Attributes = EFI_GLYPH_WIDE;
    std::memset(glyph.GlyphCol1, left, sizeof(glyph.GlyphCol1));
    std::memset(glyph.GlyphCol2, right, sizeof(glyph.GlyphCol2));
    return glyph;
}

// A font package that gives 'A' a wide glyph, U+4E00 a narrow one and the missing character
// both: the markers now choose between two glyphs.
class HiiGlyphsWithFontTest : public HiiGlyphsTest {
protected:
    // The base SetUp must run first, since it creates the database that Register adds to. The
    // built-in font stays in use beside this package: 'B' has no glyph here and still measures 19.
    void SetUp() override {
        HiiGlyphsTest::SetUp();
        Register({FontPackage({Narrow(u'\u4E00', 0x0F), Narrow(MISSING, 0x81)},
                              {Wide(u'A', 0xF0, 0x0F), Wide(MISSING, 0x11, 0x22)})});
    }
};

// Text starts out narrow, U+FFF1 switches to wide and U+FFF0 back. With both markers and two A's
// the first A counts 38 and the second 19, which makes 57, and the final index 4 counts the
// markers too.
TEST_F(HiiGlyphsWithFontTest, MarkersChooseTheWidthOfTheCharactersAfterThem) {
    const std::u16string missing(1, MISSING);
    std::vector<MeasureCase> cases = {
        {u"A", 0, {EFI_SUCCESS, 1, 19}},
        {u"\uFFF1A", 0, {EFI_SUCCESS, 2, 38}},
        {u"\uFFF1A\uFFF0A", 0, {EFI_SUCCESS, 4, 57}},
        {u"\u4E00", 0, {EFI_SUCCESS, 1, 19}},
        {u"\uFFF1\u4E00", 0, {EFI_SUCCESS, 2, 38}},
        // A character with only a narrow glyph still shows in wide mode.
        {u"\uFFF1B", 0, {EFI_SUCCESS, 2, 19}},
        {missing, 0, {EFI_SUCCESS, 1, 19}},
        // Resuming keeps the width that the markers before the start set.
        {u"\uFFF1" + missing + u"A", 2, {EFI_SUCCESS, 3, 38}},
    };
    ExpectMeasures(cases);
}

// The text is marker, A, A, marker, A, so the index after each read is 2, 3 and 5. The second A
// has no marker directly before it; it comes out 16 wide because the state variable is passed on
// from the first call.
TEST_F(HiiGlyphsWithFontTest, GetGlyphWalksMarkersAndCarriesTheWidth) {
    std::vector<CHAR16> text = ToChar16(u"\uFFF1AA\uFFF0A");
    UINT16 index = 0;
    UINT8* glyph = nullptr;
    UINT16 width = 0;
    UINT32 state = 0;
    ASSERT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, &width, &state), EFI_SUCCESS);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(state, WIDE_CHAR);
    EXPECT_EQ(glyph[0], 0xF0);
    // A wide glyph comes back as GLYPH_HEIGHT bytes of left column followed by the right column,
    // so this is the top byte of the right half.
    EXPECT_EQ(glyph[GLYPH_HEIGHT], 0x0F);

    ASSERT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, &width, &state), EFI_SUCCESS);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(width, 16);
    ASSERT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, &width, &state), EFI_SUCCESS);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(state, NARROW_CHAR);
    // Index 5 is the terminator. The end of the text leaves the index where it is, unlike a
    // character without a glyph, which moves it on by one.
    EXPECT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, &width, &state), EFI_NOT_FOUND);
    EXPECT_EQ(index, 5);

    // Without a state every call starts narrow.
    index = 1;
    // Index 1 is the A right behind the wide marker. The call does not look back at that marker,
    // so the narrow glyph is chosen.
    ASSERT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, &width, nullptr), EFI_SUCCESS);
    EXPECT_EQ(width, 8);
}

// The built-in font already has a narrow 'B'; the glyph registered later is the one that must be
// found.
TEST_F(HiiGlyphsWithFontTest, AddedGlyphsReplaceThoseOfTheSameWidth) {
    Register({FontPackage({Narrow(u'B', 0x55)}, {})});
    std::vector<CHAR16> text = ToChar16(u"B");
    UINT16 index = 0;
    UINT8* glyph = nullptr;
    UINT16 width = 0;
    ASSERT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, &width, nullptr), EFI_SUCCESS);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(glyph[10], 0x55);
}

// Moving the index past the missing character lets a caller that loops over a text carry on with
// the next one instead of meeting the same character again.
TEST_F(HiiGlyphsTest, GetGlyphSkipsACharacterWithoutGlyph) {
    std::vector<CHAR16> text = ToChar16(std::u16string(1, MISSING) + u"A");
    UINT16 index = 0;
    UINT8* glyph = nullptr;
    UINT16 width = 0;
    EXPECT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, &width, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, &width, nullptr), EFI_SUCCESS);
}

// GNU Unifont's 'A' on the 19-row cell: two blank rows above its 16, one below.
const char* const LETTER_A[GLYPH_HEIGHT] = {
    "........", "........", "........", "........", "........", "........", "...##...",
    "..#..#..", "..#..#..", ".#....#.", ".#....#.", ".######.", ".#....#.", ".#....#.",
    ".#....#.", ".#....#.", "........", "........", "........"};

constexpr EFI_UGA_PIXEL FOREGROUND = {0x10, 0x20, 0x30, 0};
constexpr EFI_UGA_PIXEL BACKGROUND = {0x01, 0x02, 0x03, 0};
// Fills a picture before painting. It differs from both colours in all four bytes, so a pixel that
// was skipped, or written where none belongs, can be told apart.
constexpr EFI_UGA_PIXEL UNTOUCHED = {0xAA, 0xAA, 0xAA, 0xAA};

// Compares the reserved byte as well, so a pixel with the right colour but another fourth byte
// counts as different.
bool Same(EFI_UGA_PIXEL a, EFI_UGA_PIXEL b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

char Pixel(EFI_UGA_PIXEL pixel) {
    return Same(pixel, FOREGROUND) ? '#' : Same(pixel, BACKGROUND) ? '.' : '?';
}

class HiiGlyphToBltTest : public HiiGlyphsTest {
protected:
    UINT8* Glyph(char16_t character, UINT16* width) {
        std::vector<CHAR16> text = ToChar16(std::u16string(1, character));
        UINT16 index = 0;
        UINT8* glyph = nullptr;
        // A failed lookup is recorded without stopping the test. The two painting tests then stop
        // at their own check of the width, which they start at 0.
        EXPECT_EQ(hii_->GetGlyph(hii_, text.data(), &index, &glyph, width, nullptr), EFI_SUCCESS);
        return glyph;
    }

    // Row y of a picture `rowLength` pixels wide, from column `from`, `count` pixels.
    static std::string Row(const std::vector<EFI_UGA_PIXEL>& picture, size_t rowLength, size_t y,
                           size_t from, size_t count) {
        std::string row;
        for (size_t x = from; x < from + count; x++) {
            row += Pixel(picture[y * rowLength + x]);
        }
        return row;
    }
};

TEST_F(HiiGlyphToBltTest, ANarrowGlyphLandsInItsCellOfTheRow) {
    UINT16 width = 0;
    UINT8* glyph = Glyph(u'A', &width);
    ASSERT_EQ(width, 8);
    // A row of two cells; the glyph goes into the second, as a string's second character does.
    std::vector<EFI_UGA_PIXEL> picture(16 * GLYPH_HEIGHT, UNTOUCHED);
    // Two cells of 8 pixels make a row of 16, so each glyph row must land 16 pixels after the one
    // before it. Passing a count of 1 would pack the rows 8 pixels apart.
    ASSERT_EQ(hii_->GlyphToBlt(hii_, glyph, FOREGROUND, BACKGROUND, 2, 8, GLYPH_HEIGHT,
                               picture.data() + 8),
              EFI_SUCCESS);
    for (size_t y = 0; y < GLYPH_HEIGHT; y++) {
        SCOPED_TRACE(y);
        EXPECT_EQ(Row(picture, 16, y, 8, 8), LETTER_A[y]);
        // The neighbouring cell must keep its fill in all rows, which shows that painting stays
        // inside its own columns.
        EXPECT_EQ(Row(picture, 16, y, 0, 8), "????????");
    }
}

TEST_F(HiiGlyphToBltTest, AWideGlyphFillsSixteenColumns) {
    UINT16 width = 0;
    UINT8* glyph = Glyph(u'\u4E00', &width);
    ASSERT_EQ(width, 16);
    std::vector<EFI_UGA_PIXEL> picture(16 * GLYPH_HEIGHT, UNTOUCHED);
    ASSERT_EQ(
        hii_->GlyphToBlt(hii_, glyph, FOREGROUND, BACKGROUND, 1, 16, GLYPH_HEIGHT, picture.data()),
        EFI_SUCCESS);
    // Unifont draws U+4E00 as one stroke on its row 7, one pixel short of the right edge.
    for (size_t y = 0; y < GLYPH_HEIGHT; y++) {
        SCOPED_TRACE(y);
        // The cell has two blank rows above the font's 16, so font row 7 is cell row 7 + 2 = 9.
        EXPECT_EQ(Row(picture, 16, y, 0, 16), y == 9 ? "###############." : "................");
    }
}

TEST_F(HiiGlyphToBltTest, RefusesSizesOutsideTheGlyph) {
    UINT16 width = 0;
    UINT8* glyph = Glyph(u'A', &width);
    std::vector<EFI_UGA_PIXEL> picture(64 * GLYPH_HEIGHT, UNTOUCHED);
    struct Case {
        const char* name;
        UINTN count;
        UINTN width;
        UINTN height;
    };
    // Each case breaks one limit and keeps the other values valid: 17 is one more than the 16
    // columns of a wide glyph, 20 one more than the 19 rows of the cell.
    const Case cases[] = {{"no glyphs", 0, 8, 19},
                          {"zero width", 1, 0, 19},
                          {"wider than a wide glyph", 1, 17, 19},
                          {"taller than a glyph", 1, 8, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hii_->GlyphToBlt(hii_, glyph, FOREGROUND, BACKGROUND, c.count, c.width, c.height,
                                   picture.data()),
                  EFI_INVALID_PARAMETER);
    }
    EXPECT_EQ(hii_->GlyphToBlt(hii_, glyph, FOREGROUND, BACKGROUND, 1, 8, 19, nullptr),
              EFI_INVALID_PARAMETER);
    // A refusal has to come before the first pixel is written.
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(),
                            [](EFI_UGA_PIXEL pixel) { return Same(pixel, UNTOUCHED); }));
}

} // namespace
