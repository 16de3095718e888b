/*
 * Decodes an uncompressed bitmap into an array of graphics-output pixels, turning the bottom-up
 * rows of the file into top-down ones. ConvertBmpToPixels first has ReadLayout check the headers
 * and sizes and fill a BmpLayout, then gets a buffer from TakeBuffer, then lets ConvertRows write
 * the pixels. The row converters rely on those checks and read the rows without further bounds
 * tests; palette indices come from the pixel data and are tested one by one.
 */
#include "logo/BmpPixels.h"

#include "core/Memory.h"

namespace {

constexpr UINT32 BMP_COMPRESSION_NONE = 0;
constexpr UINTN BMP_PALETTE_ENTRY_SIZE = 4;
// At 4 bytes a pixel, 32768 x 32768 needs exactly 2^32 bytes, one more than this, and is refused.
constexpr UINTN LARGEST_PIXEL_BYTES = 0xFFFFFFFF;

// Where the parts of a checked picture lie; every row and every palette entry it names is inside
// the picture.
struct BmpLayout {
    // The first row in the file, which is the bottom row of the picture.
    const UINT8* rows;
    // The distance from one file row to the next, padding included.
    UINTN rowBytes;
    UINTN width;
    UINTN height;
    UINT16 bitsPerPixel;
    const UINT8* palette;
    // Zero at 24 bits, where the pixels hold their colours themselves.
    UINTN paletteEntries;
};

// ConvertRows treats any depth other than 24 and 8 as 4, so a depth added here needs its own
// converter there.
bool SupportedDepth(UINT16 bitsPerPixel) {
    return bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

// The pixel buffer's byte count, which the format's 32-bit sizes must be able to hold.
bool PixelBytes(UINTN width, UINTN height, UINTN* bytes) {
    // The first product passes through *bytes into the second, so the order matters. A bitmap
    // stored top row first has a negative height, which reads here as at least 0x80000000 and
    // fails the size limit.
    return width != 0 && height != 0 && CheckedMultiply(width, height, bytes) &&
           CheckedMultiply(*bytes, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), bytes) &&
           *bytes <= LARGEST_PIXEL_BYTES;
}

// Rows are padded to a whole number of 32-bit words.
bool LocateRows(const BmpFileHeader& header, const UINT8* picture, UINTN pictureSize,
                BmpLayout* layout) {
    UINTN rowBits = 0;
    UINTN dataBytes = 0;
    if (!CheckedMultiply(layout->width, header.biBitCount, &rowBits) ||
        !CheckedAdd(rowBits, 31, &rowBits)) {
        return false;
    }
    // Five pixels of 24 bits are 120 bits; adding 31 gives 151, which holds 4 whole words, so the
    // row takes 16 bytes, 15 of them pixels.
    layout->rowBytes = rowBits / 32 * 4;
    // One test covers all rows, including the last one's padding. The size comes from the width
    // and height, not from the header's own size fields.
    if (!CheckedMultiply(layout->rowBytes, layout->height, &dataBytes) ||
        !RangeFits(header.bfOffBits, dataBytes, pictureSize)) {
        return false;
    }
    layout->rows = picture + header.bfOffBits;
    return true;
}

// Only the entries inside the picture can be used; a pixel naming another one is refused.
void LocatePalette(const UINT8* picture, UINTN pictureSize, BmpLayout* layout) {
    layout->palette = picture + BMP_PALETTE_OFFSET;
    if (layout->bitsPerPixel == 24) {
        layout->paletteEntries = 0;
        return;
    }
    // The subtraction cannot wrap, since ReadBmpHeader has already required the 54 header bytes. A
    // picture of 154 bytes has room for 25 entries: at 8 bits all 25 count, at 4 bits the limit is
    // 16.
    UINTN inPicture = (pictureSize - BMP_PALETTE_OFFSET) / BMP_PALETTE_ENTRY_SIZE;
    UINTN indexable = static_cast<UINTN>(1) << layout->bitsPerPixel;
    layout->paletteEntries = inPicture < indexable ? inPicture : indexable;
}

EFI_STATUS ReadLayout(const UINT8* picture, UINTN pictureSize, BmpLayout* layout,
                      UINTN* pixelBytes) {
    BmpFileHeader header;
    // The signature is tested before the length, so null or a different kind of file gives
    // EFI_UNSUPPORTED, while a bitmap cut off inside its headers gives EFI_INVALID_PARAMETER.
    if (!IsBmpPicture(picture, pictureSize)) {
        return EFI_UNSUPPORTED;
    }
    if (!ReadBmpHeader(picture, pictureSize, &header)) {
        return EFI_INVALID_PARAMETER;
    }
    if (header.biCompression != BMP_COMPRESSION_NONE || !SupportedDepth(header.biBitCount) ||
        !PixelBytes(header.biWidth, header.biHeight, pixelBytes)) {
        return EFI_UNSUPPORTED;
    }
    // LocateRows and LocatePalette read these fields from the layout, so they must be set first.
    layout->width = header.biWidth;
    layout->height = header.biHeight;
    layout->bitsPerPixel = header.biBitCount;
    if (!LocateRows(header, picture, pictureSize, layout)) {
        return EFI_INVALID_PARAMETER;
    }
    LocatePalette(picture, pictureSize, layout);
    return EFI_SUCCESS;
}

// The file and the graphics-output pixel share the order blue, green, red. A palette entry's
// fourth byte is not copied; the reserved field is set to 0.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL PixelFromBlueGreenRed(const UINT8* bytes) {
    return {bytes[0], bytes[1], bytes[2], 0};
}

bool PaletteEntry(const BmpLayout& layout, UINTN index, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixel) {
    if (index >= layout.paletteEntries) {
        return false;
    }
    *pixel = PixelFromBlueGreenRed(layout.palette + index * BMP_PALETTE_ENTRY_SIZE);
    return true;
}

// Has no palette lookup that could fail; the result exists to match the other two converters.
bool ConvertRow24(const BmpLayout& layout, const UINT8* row, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out) {
    for (UINTN x = 0; x < layout.width; x++) {
        out[x] = PixelFromBlueGreenRed(row + 3 * x);
    }
    return true;
}

bool ConvertRow8(const BmpLayout& layout, const UINT8* row, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out) {
    for (UINTN x = 0; x < layout.width; x++) {
        if (!PaletteEntry(layout, row[x], &out[x])) {
            return false;
        }
    }
    return true;
}

// Two pixels per byte, the high nibble first; in a row of odd width the last byte's low nibble
// is padding.
bool ConvertRow4(const BmpLayout& layout, const UINT8* row, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out) {
    for (UINTN x = 0; x < layout.width; x += 2) {
        UINT8 pair = row[x / 2];
        if (!PaletteEntry(layout, pair >> 4, &out[x])) {
            return false;
        }
        // At width 5 the last round has x = 4, and x + 1 lies outside the row. Writing it would
        // hit the next picture row or, in the bottom row, run past the buffer.
        if (x + 1 < layout.width && !PaletteEntry(layout, pair & 0x0F, &out[x + 1])) {
            return false;
        }
    }
    return true;
}

// File row r is picture row height - 1 - r.
bool ConvertRows(const BmpLayout& layout, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels) {
    for (UINTN r = 0; r < layout.height; r++) {
        const UINT8* row = layout.rows + r * layout.rowBytes;
        // With a height of 3, file row 0 lands in picture row 2 and file row 2 in picture row 0.
        // Output rows have no padding.
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out = pixels + (layout.height - 1 - r) * layout.width;
        bool converted = layout.bitsPerPixel == 24  ? ConvertRow24(layout, row, out)
                         : layout.bitsPerPixel == 8 ? ConvertRow8(layout, row, out)
                                                    : ConvertRow4(layout, row, out);
        if (!converted) {
            return false;
        }
    }
    return true;
}

// With a null *pixels the incoming *pixelsSize is ignored. A large enough buffer from the caller
// keeps its *pixelsSize, and allocated stays false for it.
EFI_STATUS TakeBuffer(EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixels, UINTN* pixelsSize, UINTN needed,
                      bool* allocated) {
    if (*pixels == nullptr) {
        *pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(needed));
        if (*pixels == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
        *pixelsSize = needed;
        *allocated = true;
        return EFI_SUCCESS;
    }
    if (*pixelsSize < needed) {
        *pixelsSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    return EFI_SUCCESS;
}

} // namespace

bool IsBmpPicture(const UINT8* picture, UINTN pictureSize) {
    return picture != nullptr && pictureSize >= 2 && picture[0] == 'B' && picture[1] == 'M';
}

// Checks the length alone; the signature and the field values are left to the caller.
bool ReadBmpHeader(const UINT8* picture, UINTN pictureSize, BmpFileHeader* header) {
    if (picture == nullptr || pictureSize < sizeof(BmpFileHeader)) {
        return false;
    }
    CopyBytes(header, picture, sizeof(BmpFileHeader));
    return true;
}

EFI_STATUS ConvertBmpToPixels(const UINT8* picture, UINTN pictureSize,
                              EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixels, UINTN* pixelsSize,
                              UINTN* height, UINTN* width) {
    if (pixels == nullptr || pixelsSize == nullptr || height == nullptr || width == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    BmpLayout layout = {};
    UINTN needed = 0;
    // Runs before the buffer is touched, so a picture refused here leaves all four outputs
    // unchanged.
    EFI_STATUS status = ReadLayout(picture, pictureSize, &layout, &needed);
    if (EFI_ERROR(status)) {
        return status;
    }
    bool allocated = false;
    status = TakeBuffer(pixels, pixelsSize, needed, &allocated);
    if (EFI_ERROR(status)) {
        return status;
    }
    if (!ConvertRows(layout, *pixels)) {
        // A buffer allocated in this call is freed and *pixels is null again. The caller's own
        // buffer stays, possibly with some rows already written; height and width are not set.
        if (allocated) {
            FreeAndClear(pixels);
        }
        return EFI_INVALID_PARAMETER;
    }
    *height = layout.height;
    *width = layout.width;
    return EFI_SUCCESS;
}
