// The JPEG decoder's last step: the samples of one MCU widened to pixels by repeating each
// subsampled sample (box upsampling) and converted from JFIF's YCbCr, or from grey, to 32-bit
// graphics-output pixels. The reserved byte of a pixel is never written.
#pragma once

#include "efi/Base.h"
#include "efi/GraphicsOutput.h"

// One component's samples in an MCU: rows `stride` bytes apart, each sample standing for
// 2^shiftX x 2^shiftY pixels.
struct JpegSamplePlane {
    const UINT8* samples;
    UINTN stride;
    UINTN shiftX;
    UINTN shiftY;
};

// Where an MCU's pixels go: `columns` x `rows` of them from `pixels`, rows `rowLength` apart.
struct JpegPixelArea {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels;
    UINTN rowLength;
    UINTN columns;
    UINTN rows;
};

// A greyscale MCU of 8 x 8 samples; every pixel gets red = green = blue = Y.
void StoreGreyMcu(const JpegSamplePlane& luminance, const JpegPixelArea& area);

// A colour MCU of any sampling, a pixel at a time.
void StoreColourMcu(const JpegSamplePlane planes[3], const JpegPixelArea& area);

// The whole MCU of the common layouts, where luminance has a sample per pixel and each chroma
// component one 8 x 8 block for `widthFactor` x `heightFactor` pixels per sample: 4:4:4 (1, 1),
// 4:2:2 (2, 1), 4:4:0 (1, 2), 4:2:0 (2, 2) and 4:1:1 (4, 1). The chroma terms are worked out
// once per chroma sample. False, with nothing stored, for another pair of factors.
[[nodiscard]] bool StoreWholeColourMcu(const JpegSamplePlane planes[3], UINTN widthFactor,
                                       UINTN heightFactor, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels,
                                       UINTN rowLength);

// A whole MCU of grey or of a common layout whose blocks all hold their DC value alone, as most
// of a logo's do: one colour for each of the `blocksAcross` x `blocksDown` luminance blocks.
void StoreFlatMcu(const JpegSamplePlane planes[], UINTN componentCount, UINTN blocksAcross,
                  UINTN blocksDown, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINTN rowLength);
