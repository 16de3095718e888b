// A small decoder for the baseline JFIF pictures the firmware carries as logo and badges
// (ITU T.81): Huffman-coded sequential DCT with 8-bit samples, one component (grey) or three
// (YCbCr) in one interleaved scan, any sampling whose factors divide the largest by 1, 2 or 4
// (4:4:4, 4:2:2, 4:4:0, 4:2:0, 4:1:1 and more), with or without restart intervals. It writes
// 32-bit graphics-output pixels as the common JPEG libraries decode them with their accurate
// integer transform and box upsampling. The decoder keeps one static state, takes no memory of
// its own and is not re-entrant.
//
// A picture is outside input, so every routine takes its size and reads only within it.
#pragma once

#include "efi/Base.h"
#include "efi/GraphicsOutput.h"
#include "logo/JpegMarkers.h"

// What the frame header tells before anything is decoded.
struct JpegPictureInfo {
    UINTN width;
    UINTN height;
};

// Runs the marker scan and fills *info; anything but JPEG_RESULT_OK says why the scan failed,
// among others a picture outside the profile (progressive, arithmetic-coded, 12-bit, four
// components, sampling it does not handle).
[[nodiscard]] JpegResult ReadJpegPictureInfo(const UINT8* image, UINTN imageSize,
                                             JpegPictureInfo* info);

// The frame's width and height; false when the marker scan fails. The scan also loads the
// quantization and Huffman tables.
[[nodiscard]] bool ReadJpegSize(const UINT8* image, UINTN imageSize, UINTN* width, UINTN* height);

// Decodes the picture with its top-left pixel at (x, y) of an output of rowLength pixels per row
// and rowCount rows; whole MCUs are drawn, and pixels outside the output are dropped. False when
// the marker scan fails, before anything is drawn, or when the entropy-coded data is corrupt
// (a code that matches nothing, data that ends early, a missing or wrong restart marker), when
// the MCUs before the fault are drawn.
[[nodiscard]] bool DecodeJpeg(UINTN x, UINTN y, const UINT8* image, UINTN imageSize,
                              EFI_GRAPHICS_OUTPUT_BLT_PIXEL* output, UINTN rowLength,
                              UINTN rowCount);

// The pixel buffer of a decode: a new pool buffer of `size` bytes when *buffer is null, reported
// in *bufferSize; else the caller's, which must hold `size` bytes, or EFI_BUFFER_TOO_SMALL with
// *bufferSize set to `size`. EFI_OUT_OF_RESOURCES when pool memory is short.
[[nodiscard]] EFI_STATUS ProvidePixelBuffer(UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** buffer,
                                            UINTN* bufferSize);

// Converts a picture for the logo display. The buffer has the width and height raised to
// multiples of 16 (the whole MCUs), reported as *rowLength and its row count. A null
// *pixelBuffer gets a new pool buffer that the caller frees; a given one whose *pixelBufferSize
// is below the size needed gives EFI_BUFFER_TOO_SMALL with that size. EFI_UNSUPPORTED for a
// picture that cannot be decoded.
[[nodiscard]] EFI_STATUS ConvertJpegToPixels(const UINT8* image, UINTN imageSize,
                                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixelBuffer,
                                             UINTN* pixelBufferSize, UINTN* width, UINTN* height,
                                             UINTN* rowLength);
