// The marker scan of the JPEG decoder: it finds the JFIF header, the frame header, the tables,
// the restart interval and the start of the scan data of a baseline picture, and loads the
// tables (ITU T.81, B.2).
#pragma once

#include "efi/Base.h"
#include "logo/JpegHuffman.h"

enum JpegResult : UINT8 {
    JPEG_RESULT_OK,
    // A well-formed picture outside the profile: no JFIF header, no baseline frame (progressive,
    // arithmetic-coded, 12-bit, lossless, hierarchical), other than one or three components,
    // sampling the decoder does not handle, other table layouts, a scan of some components only.
    JPEG_RESULT_UNSUPPORTED,
    // Bytes that break the format: a segment or table past its end, no end-of-image marker
    // within the picture's size, impossible Huffman counts, undecodable scan data.
    JPEG_RESULT_CORRUPT
};

// Greyscale pictures have one component, colour pictures three (Y, Cb, Cr).
constexpr UINTN JPEG_COMPONENTS = 3;
// Sampling bytes: horizontal factor in the high nibble, vertical in the low.
constexpr UINT8 JPEG_SAMPLING_1X1 = 0x11;
constexpr UINT8 JPEG_SAMPLING_2X2 = 0x22;
// T.81 B.2.2: sampling factors go up to 4; an MCU holds at most 10 blocks.
constexpr UINTN JPEG_MAX_SAMPLING = 4;
constexpr UINTN JPEG_MAX_MCU_BLOCKS = 10;

// The frame header's fields the decoder uses.
struct JpegFrame {
    UINT16 width;
    UINT16 height;
    UINT8 componentCount;
    UINT8 sampling[JPEG_COMPONENTS];
};

// What the scan found: the frame, where the scan data lies, the restart interval in MCUs (0 for
// none), and the tables. Quantization tables are in zig-zag order; index 0 serves luminance,
// index 1 both chrominance components.
struct JpegHeaders {
    JpegFrame frame;
    const UINT8* scanData;
    const UINT8* imageEnd;
    UINT16 restartInterval;
    UINT8 quantization[2][JPEG_BLOCK_SIZE];
    HuffmanCodeList dcCodes[2];
    HuffmanCodeList acCodes[2];
};

// Walks the picture byte by byte up to its end-of-image marker, reading nothing at or past
// image + imageSize, and fills *headers. Anything but JPEG_RESULT_OK leaves *headers unusable.
[[nodiscard]] JpegResult ScanJpegMarkers(const UINT8* image, UINTN imageSize, JpegHeaders* headers);
