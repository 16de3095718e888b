// A set of glyphs the HII database draws and measures text with.
#pragma once

#include "efi/framework/Hii.h"

// Both tables are sorted by UnicodeWeight, one glyph per character and table.
struct HiiFont {
    const EFI_NARROW_GLYPH* narrowGlyphs;
    UINTN narrowCount;
    const EFI_WIDE_GLYPH* wideGlyphs;
    UINTN wideCount;
};

// GNU Unifont's glyphs for the scripts, punctuation, arrows and frame characters the screens use,
// and a slice of CJK with the full-width forms; generated into the build by tools/font.
const HiiFont& BuiltInFont();
