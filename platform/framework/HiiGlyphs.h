// Glyph lookup and drawing: the built-in font plus the glyphs of registered font packages, which
// take precedence over it. Strings switch between narrow and wide glyphs with NARROW_CHAR and
// WIDE_CHAR; a character is drawn with the glyph of the current width when the font has one and
// with its other glyph otherwise, so CJK text shows wide without markers.
#pragma once

#include "efi/framework/Hii.h"
#include "platform/framework/HiiFont.h"

inline bool IsWidthMarker(CHAR16 character) {
    return character == NARROW_CHAR || character == WIDE_CHAR;
}

// The added tables are sorted by UnicodeWeight, as the font's are.
struct HiiGlyphStore {
    const HiiFont* font;
    EFI_NARROW_GLYPH* addedNarrow;
    UINTN addedNarrowCount;
    EFI_WIDE_GLYPH* addedWide;
    UINTN addedWideCount;
};

// The glyphs of a font package that CheckFontPackage accepted; a glyph for a character that
// already has one of its width replaces it.
[[nodiscard]] EFI_STATUS AddFontPackage(HiiGlyphStore* store, const EFI_HII_PACK_HEADER* package);
void FreeGlyphStore(HiiGlyphStore* store);

EFI_STATUS EFIAPI HiiTestString(EFI_HII_PROTOCOL* This, CHAR16* StringToTest, UINT32* FirstMissing,
                                UINT32* GlyphBufferSize);
EFI_STATUS EFIAPI HiiGetGlyph(EFI_HII_PROTOCOL* This, CHAR16* Source, UINT16* Index,
                              UINT8** GlyphBuffer, UINT16* BitWidth, UINT32* InternalStatus);
EFI_STATUS EFIAPI HiiGlyphToBlt(EFI_HII_PROTOCOL* This, UINT8* GlyphBuffer,
                                EFI_UGA_PIXEL Foreground, EFI_UGA_PIXEL Background, UINTN Count,
                                UINTN Width, UINTN Height, EFI_UGA_PIXEL* BltBuffer);
