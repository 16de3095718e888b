#include "logo/GraphicsString.h"

#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "console/Strings.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/framework/Hii.h"
#include "logo/ImagePlacement.h"
#include "logo/LogoDisplay.h"

namespace {

constexpr UINTN WIDE_GLYPH_WIDTH = 2 * GLYPH_WIDTH;
// Room for one wide glyph per character, 16 x 19 pixels of 4 bytes: enough whatever mix of
// glyph widths the text has.
constexpr UINTN BYTES_PER_CHARACTER =
    WIDE_GLYPH_WIDTH * GLYPH_HEIGHT * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
static_assert(BYTES_PER_CHARACTER == 1216);
static_assert(sizeof(EFI_UGA_PIXEL) == sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));

EFI_UGA_PIXEL UgaPixel(UINT32 value) {
    return {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8),
            static_cast<UINT8>(value >> 16), static_cast<UINT8>(value >> 24)};
}

// The row being drawn: GlyphToBlt lays each glyph into rows of `count` glyph cells, and `width`
// is how far the glyphs drawn so far reach.
struct GlyphRow {
    EFI_HII_PROTOCOL* hii;
    EFI_UGA_PIXEL foreground;
    EFI_UGA_PIXEL background;
    UINTN count;
    EFI_UGA_PIXEL* pixels;
    UINTN width;
};

// A character without a glyph takes no room.
EFI_STATUS DrawCharacter(GlyphRow* row, CHAR16* character, UINT32* glyphState) {
    UINT16 index = 0;
    UINT8* glyph = nullptr;
    UINT16 bitWidth = 0;
    EFI_STATUS status =
        row->hii->GetGlyph(row->hii, character, &index, &glyph, &bitWidth, glyphState);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINTN width = bitWidth > GLYPH_WIDTH ? WIDE_GLYPH_WIDTH : GLYPH_WIDTH;
    status = row->hii->GlyphToBlt(row->hii, glyph, row->foreground, row->background, row->count,
                                  width, GLYPH_HEIGHT, row->pixels + row->width);
    row->width += width;
    return status;
}

// Each character is fetched on its own, from its place in the text.
EFI_STATUS DrawCharacters(GlyphRow* row, const CHAR16* text) {
    // GetGlyph only reads the text, though the protocol passes it as writable.
    CHAR16* characters = const_cast<CHAR16*>(text);
    UINT32 glyphState = 0;
    EFI_STATUS status = EFI_SUCCESS;
    for (UINTN i = 0; i < row->count; i++) {
        status = DrawCharacter(row, characters + i, &glyphState);
    }
    return status;
}

EFI_HII_PROTOCOL* LocateHii() {
    VOID* interface = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&EFI_HII_PROTOCOL_GUID, nullptr, &interface);
    return EFI_ERROR(status) ? nullptr : static_cast<EFI_HII_PROTOCOL*>(interface);
}

} // namespace

EFI_STATUS EFIAPI DrawGraphicsString(const CHAR16* text, UINT64 x, UINT64 y, UINT32 placement,
                                     UINT32 foreground, UINT32 background) {
    EFI_HII_PROTOCOL* hii = LocateHii();
    ScreenSize screen = {};
    if (hii == nullptr || GraphicsOutput == nullptr || !LogoShown ||
        EFI_ERROR(ReadScreenSize(GraphicsOutput, &screen))) {
        return EFI_UNSUPPORTED;
    }
    if (text == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN length = StrLength(text);
    UINTN bytes = 0;
    if (length == 0) {
        return EFI_SUCCESS;
    }
    if (!CheckedMultiply(length, BYTES_PER_CHARACTER, &bytes)) {
        return EFI_OUT_OF_RESOURCES;
    }
    GlyphRow row = {hii, UgaPixel(foreground), UgaPixel(background), length, nullptr, 0};
    row.pixels = static_cast<EFI_UGA_PIXEL*>(AllocateZeroedBuffer(bytes));
    if (row.pixels == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = DrawCharacters(&row, text);
    PixelImage image = {reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(row.pixels), row.width,
                        GLYPH_HEIGHT, row.width};
    (void)DrawPlacedImage(GraphicsOutput, screen, image, placement, static_cast<INT64>(x),
                          static_cast<INT64>(y));
    FreeAndClear(&row.pixels);
    return status;
}

EFI_STATUS EFIAPI HideBootLogo() {
    if (!BootScreenActive || !LogoShown) {
        return EFI_UNSUPPORTED;
    }
    LogoShown = FALSE;
    RestoreTextScreen();
    return EFI_SUCCESS;
}
