/*
 * Checks the built-in font's narrow and wide glyph tables: their order, the characters they cover
 * and how far the bitmaps reach within a cell. Two templates work on either glyph type, one
 * testing the order and the other looking up a character. The lookup scans linearly, so the
 * coverage checks do not depend on the tables being sorted.
 */
#include "platform/framework/HiiFont.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Compares neighbours with >=, so a repeated character fails as well as a descending one. A table
// with no glyphs or just one passes, as the loop does not run.
template <typename Glyph> bool StrictlySorted(const Glyph* glyphs, size_t count) {
    for (size_t i = 1; i < count; i++) {
        if (glyphs[i - 1].UnicodeWeight >= glyphs[i].UnicodeWeight) {
            return false;
        }
    }
    return true;
}

// Returns a pointer into the table itself, or null when the character has no glyph.
template <typename Glyph> const Glyph* Find(const Glyph* glyphs, size_t count, char16_t c) {
    const Glyph* end = glyphs + count;
    const Glyph* found =
        std::find_if(glyphs, end, [c](const Glyph& g) { return g.UnicodeWeight == c; });
    return found == end ? nullptr : found;
}

// The database searches both tables by halving, so each must be sorted without repeats.
TEST(HiiFontTest, TablesAreSortedWithOneGlyphPerCharacter) {
    const HiiFont& font = BuiltInFont();
    EXPECT_TRUE(StrictlySorted(font.narrowGlyphs, font.narrowCount));
    EXPECT_TRUE(StrictlySorted(font.wideGlyphs, font.wideCount));
    for (size_t i = 0; i < font.wideCount; i++) {
        // A character in both tables would have two widths. ASSERT stops at the first bad glyph
        // instead of reporting every one.
        ASSERT_EQ(Find(font.narrowGlyphs, font.narrowCount, font.wideGlyphs[i].UnicodeWeight),
                  nullptr);
        ASSERT_EQ(font.wideGlyphs[i].Attributes, EFI_GLYPH_WIDE);
    }
}

TEST(HiiFontTest, CoversTheScriptsAndFrameCharactersOfTheScreens) {
    const HiiFont& font = BuiltInFont();
    const char16_t narrow[] = {u' ',      u'~',      u'\u00E9', u'\u0141', u'\u03A9', u'\u0416',
                               u'\u2026', u'\u2191', u'\u2554', u'\u2588', u'\u25BA'};
    for (char16_t c : narrow) {
        // The cast makes the trace show the character's code as a number.
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_NE(Find(font.narrowGlyphs, font.narrowCount, c), nullptr);
    }
    const char16_t wide[] = {u'\u3042', u'\u30A2', u'\u4E00', u'\uFF21'};
    for (char16_t c : wide) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_NE(Find(font.wideGlyphs, font.wideCount, c), nullptr);
    }
    // Control characters take no glyph.
    EXPECT_EQ(Find(font.narrowGlyphs, font.narrowCount, u'\u0085'), nullptr);
}

// Text sits two rows down in the cell; frame characters reach both edges so that a frame drawn
// over several text rows stays joined.
TEST(HiiFontTest, FrameCharactersReachBothEdgesOfTheCell) {
    const HiiFont& font = BuiltInFont();
    const EFI_NARROW_GLYPH* vertical = Find(font.narrowGlyphs, font.narrowCount, u'\u2502');
    ASSERT_NE(vertical, nullptr);
    EXPECT_NE(vertical->GlyphCol1[0], 0);
    EXPECT_NE(vertical->GlyphCol1[GLYPH_HEIGHT - 1], 0);
    // The ASCII bar is the contrast to U+2502: it looks alike but is ordinary text, so its top two
    // rows and its bottom row stay blank.
    const EFI_NARROW_GLYPH* bar = Find(font.narrowGlyphs, font.narrowCount, u'|');
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GlyphCol1[0], 0);
    EXPECT_EQ(bar->GlyphCol1[1], 0);
    EXPECT_EQ(bar->GlyphCol1[GLYPH_HEIGHT - 1], 0);
}

} // namespace
