// The marker scan of the JPEG decoder: it finds the JFIF header, the frame header, the tables
// and the start of the scan data of a baseline picture, and loads the tables (ITU T.81, B.2).
#pragma once

#include "efi/Base.h"
#include "logo/JpegHuffman.h"

enum JpegResult : UINT8 {
    JPEG_RESULT_OK,
    // A well-formed picture outside the profile: no JFIF header, no baseline frame, restart
    // intervals, other components, other table layouts.
    JPEG_RESULT_UNSUPPORTED,
    // Bytes that break the format: a segment or table past its end, no end-of-image marker
    // within the picture's size, impossible Huffman counts, undecodable scan data.
    JPEG_RESULT_CORRUPT
};

constexpr UINTN JPEG_COMPONENTS = 3;
// Sampling bytes: horizontal factor in the high nibble, vertical in the low.
constexpr UINT8 JPEG_SAMPLING_1X1 = 0x11;
constexpr UINT8 JPEG_SAMPLING_2X2 = 0x22;

// The frame header's fields the decoder uses.
struct JpegFrame {
    UINT16 width;
    UINT16 height;
    UINT8 sampling[JPEG_COMPONENTS];
};

// What the scan found: the frame, where the scan data lies, and the tables. Quantization tables
// are in zig-zag order; index 0 serves luminance, index 1 both chrominance components.
struct JpegHeaders {
    JpegFrame frame;
    const UINT8* scanData;
    const UINT8* imageEnd;
    UINT8 quantization[2][JPEG_BLOCK_SIZE];
    HuffmanCodeList dcCodes[2];
    HuffmanCodeList acCodes[2];
};

// Walks the picture byte by byte up to its end-of-image marker, reading nothing at or past
// image + imageSize, and fills *headers. Anything but JPEG_RESULT_OK leaves *headers unusable.
[[nodiscard]] JpegResult ScanJpegMarkers(const UINT8* image, UINTN imageSize, JpegHeaders* headers);
