#include "logo/JpegColour.h"

namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

// Clamping to 0..255 by one look into a table: CLAMP[v + CLAMP_OFFSET] is v clamped, for v
// from -CLAMP_OFFSET to CLAMP_SIZE - CLAMP_OFFSET - 1, without a branch.
// Y (0..255) plus a chroma term (-227..227) always lies there.
constexpr UINTN CLAMP_OFFSET = 384;
constexpr UINTN CLAMP_SIZE = 1024;
struct ClampTable {
    UINT8 values[CLAMP_SIZE];
    constexpr UINT8 operator[](UINTN index) const { return values[index]; }
};

constexpr ClampTable MakeClampTable() {
    ClampTable table = {};
    for (UINTN i = 0; i < CLAMP_SIZE; i++) {
        INTN value = static_cast<INTN>(i) - static_cast<INTN>(CLAMP_OFFSET);
        table.values[i] = static_cast<UINT8>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
    return table;
}

constinit const ClampTable CLAMP = MakeClampTable();

// JFIF's conversion: R = Y + 1.402 Cr, G = Y - 0.34414 Cb - 0.71414 Cr, B = Y + 1.772 Cb, with
// Cb and Cr centred on 0. The gains are scaled by 2^16 and every term is rounded to nearest, as
// the common JPEG libraries do, so that the pixels are theirs.
constexpr int COLOUR_BITS = 16;
static_assert((-1 >> 1) == -1, "arithmetic right shift");
constexpr INT32 COLOUR_HALF = 1 << (COLOUR_BITS - 1);
constexpr INT32 RED_FROM_CR = 91881;
constexpr INT32 GREEN_FROM_CB = 22554;
constexpr INT32 GREEN_FROM_CR = 46802;
constexpr INT32 BLUE_FROM_CB = 116130;
constexpr INT32 CHROMA_CENTRE = 128;

// Each chroma sample's share of the terms, looked up rather than multiplied: red and blue
// rounded, green's two parts (the rounding in Cb's) added and then scaled down.
struct ChromaTables {
    INT16 red[256];
    INT16 blue[256];
    INT32 greenFromCb[256];
    INT32 greenFromCr[256];
};

constexpr ChromaTables MakeChromaTables() {
    ChromaTables tables = {};
    for (INT32 sample = 0; sample < 256; sample++) {
        INT32 centred = sample - CHROMA_CENTRE;
        tables.red[sample] =
            static_cast<INT16>((RED_FROM_CR * centred + COLOUR_HALF) >> COLOUR_BITS);
        tables.blue[sample] =
            static_cast<INT16>((BLUE_FROM_CB * centred + COLOUR_HALF) >> COLOUR_BITS);
        tables.greenFromCb[sample] = -GREEN_FROM_CB * centred + COLOUR_HALF;
        tables.greenFromCr[sample] = -GREEN_FROM_CR * centred;
    }
    return tables;
}

constinit const ChromaTables CHROMA = MakeChromaTables();

// What a chroma pair adds to luminance for each colour; always within -227..227, offset into
// the clamp table.
struct ChromaTerms {
    INTN red;
    INTN green;
    INTN blue;
};

inline ChromaTerms TermsOf(UINT32 blueSample, UINT32 redSample) {
    constexpr INTN OFFSET = CLAMP_OFFSET;
    INTN green = (CHROMA.greenFromCb[blueSample] + CHROMA.greenFromCr[redSample]) >> COLOUR_BITS;
    return {CHROMA.red[redSample] + OFFSET, green + OFFSET, CHROMA.blue[blueSample] + OFFSET};
}

// Y (0..255) plus a term stays inside the clamp table's span.
inline void StorePixel(Pixel* pixel, UINTN luminance, const ChromaTerms& terms) {
    pixel->Blue = CLAMP[luminance + terms.blue];
    pixel->Green = CLAMP[luminance + terms.green];
    pixel->Red = CLAMP[luminance + terms.red];
}

// One chroma block's 8 x 8 samples, each spread over WIDTH x HEIGHT pixels of luminance.
template <UINTN WIDTH, UINTN HEIGHT>
void StoreWhole(const JpegSamplePlane planes[3], Pixel* pixels, UINTN rowLength) {
    constexpr UINTN LUMINANCE_STRIDE = 8 * WIDTH;
    const UINT8* luminance = planes[0].samples;
    for (UINTN chromaRow = 0; chromaRow < 8; chromaRow++) {
        const UINT8* blue = planes[1].samples + chromaRow * planes[1].stride;
        const UINT8* red = planes[2].samples + chromaRow * planes[2].stride;
        for (UINTN chromaColumn = 0; chromaColumn < 8; chromaColumn++) {
            ChromaTerms terms = TermsOf(blue[chromaColumn], red[chromaColumn]);
            for (UINTN down = 0; down < HEIGHT; down++) {
                UINTN row = chromaRow * HEIGHT + down;
                UINTN column = chromaColumn * WIDTH;
                const UINT8* from = luminance + row * LUMINANCE_STRIDE + column;
                Pixel* to = pixels + row * rowLength + column;
                for (UINTN across = 0; across < WIDTH; across++) {
                    StorePixel(to + across, from[across], terms);
                }
            }
        }
    }
}

inline UINT8 SampleAt(const JpegSamplePlane& plane, UINTN column, UINTN row) {
    return plane.samples[(row >> plane.shiftY) * plane.stride + (column >> plane.shiftX)];
}

} // namespace

void StoreGreyMcu(const JpegSamplePlane& luminance, const JpegPixelArea& area) {
    for (UINTN row = 0; row < area.rows; row++) {
        const UINT8* from = luminance.samples + row * luminance.stride;
        Pixel* to = area.pixels + row * area.rowLength;
        for (UINTN column = 0; column < area.columns; column++) {
            UINT8 grey = from[column];
            to[column].Blue = grey;
            to[column].Green = grey;
            to[column].Red = grey;
        }
    }
}

void StoreColourMcu(const JpegSamplePlane planes[3], const JpegPixelArea& area) {
    for (UINTN row = 0; row < area.rows; row++) {
        Pixel* to = area.pixels + row * area.rowLength;
        for (UINTN column = 0; column < area.columns; column++) {
            ChromaTerms terms =
                TermsOf(SampleAt(planes[1], column, row), SampleAt(planes[2], column, row));
            StorePixel(to + column, SampleAt(planes[0], column, row), terms);
        }
    }
}

bool StoreWholeColourMcu(const JpegSamplePlane planes[3], UINTN widthFactor, UINTN heightFactor,
                         EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINTN rowLength) {
    switch (widthFactor << 4 | heightFactor) {
    case 0x11:
        StoreWhole<1, 1>(planes, pixels, rowLength);
        return true;
    case 0x21:
        StoreWhole<2, 1>(planes, pixels, rowLength);
        return true;
    case 0x12:
        StoreWhole<1, 2>(planes, pixels, rowLength);
        return true;
    case 0x22:
        StoreWhole<2, 2>(planes, pixels, rowLength);
        return true;
    case 0x41:
        StoreWhole<4, 1>(planes, pixels, rowLength);
        return true;
    default:
        return false;
    }
}

void StoreFlatMcu(const JpegSamplePlane planes[], UINTN componentCount, UINTN blocksAcross,
                  UINTN blocksDown, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINTN rowLength) {
    bool grey = componentCount == 1;
    ChromaTerms terms = grey ? ChromaTerms{} : TermsOf(planes[1].samples[0], planes[2].samples[0]);
    for (UINTN down = 0; down < blocksDown; down++) {
        for (UINTN across = 0; across < blocksAcross; across++) {
            UINTN luminance = planes[0].samples[down * 8 * planes[0].stride + across * 8];
            Pixel colour = {static_cast<UINT8>(luminance), static_cast<UINT8>(luminance),
                            static_cast<UINT8>(luminance), 0};
            if (!grey) {
                StorePixel(&colour, luminance, terms);
            }
            Pixel* block = pixels + down * 8 * rowLength + across * 8;
            for (UINTN row = 0; row < 8; row++, block += rowLength) {
                for (UINTN column = 0; column < 8; column++) {
                    block[column].Blue = colour.Blue;
                    block[column].Green = colour.Green;
                    block[column].Red = colour.Red;
                }
            }
        }
    }
}
