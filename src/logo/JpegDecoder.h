// A small decoder for the baseline JFIF pictures the firmware carries as logo and badges
// (ITU T.81): three components, 8-bit samples, Huffman-coded sequential DCT, two quantization
// and four Huffman tables, 4:4:4 or 4:2:0 sampling, no restart intervals. It writes 32-bit
// graphics-output pixels. The decoder keeps one static state and is not re-entrant.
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
    // 4:4:4 or 4:2:0; DecodeJpeg draws nothing of a picture sampled otherwise.
    bool samplingHandled;
};

// Runs the marker scan and fills *info; anything but JPEG_RESULT_OK says why the scan failed.
[[nodiscard]] JpegResult ReadJpegPictureInfo(const UINT8* image, UINTN imageSize,
                                             JpegPictureInfo* info);

// The frame's width and height; false when the marker scan fails. The scan also loads the
// quantization and Huffman tables.
[[nodiscard]] bool ReadJpegSize(const UINT8* image, UINTN imageSize, UINTN* width, UINTN* height);

// Decodes the picture with its top-left pixel at (x, y) of an output of rowLength pixels per row
// and rowCount rows; pixels outside the output are dropped. False when the marker scan fails or
// the entropy-coded data is corrupt; true, with nothing drawn, for a sampling it does not handle.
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
