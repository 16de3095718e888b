// A small baseline JPEG encoder for tests (ITU T.81 with a JFIF header): three components in
// 4:4:4, 4:2:2, 4:4:0, 4:2:0 or 4:1:1 sampling, or one (grey), the example tables of T.81
// Annex K scaled by a quality, restart intervals, and the segment layouts the firmware's decoder
// must read. It writes pictures whose content a test
// knows, so that decoded pixels can be compared with the source.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct RgbPicture {
    int width = 0;
    int height = 0;
    // Red, green and blue of each pixel, row after row from the top.
    std::vector<uint8_t> rgb;

    RgbPicture() = default;
    RgbPicture(int pictureWidth, int pictureHeight)
        : width(pictureWidth), height(pictureHeight),
          rgb(static_cast<size_t>(pictureWidth) * pictureHeight * 3) {}
    uint8_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Luminance factors (across, down) of 1x1, 2x1, 1x2, 2x2 and 4x1 with chroma 1x1, or grey.
enum class JpegSampling { Full444, Half422, Half440, Quarter420, Quarter411, Grey };

struct JpegTextPosition {
    uint16_t x = 0;
    uint16_t y = 0;
};

struct JpegEncoderOptions {
    JpegSampling sampling = JpegSampling::Full444;
    // 1 to 100, scaling the Annex K quantization tables as the IJG encoder does; 100 makes
    // every quantization value 1.
    int quality = 90;
    // A comment segment "COL$" with x and y, little-endian, as the logo pictures carry.
    std::optional<JpegTextPosition> textPosition;
    // Both quantization tables in one DQT segment rather than one segment each.
    bool oneQuantizationSegment = false;
    // All four Huffman tables in one DHT segment rather than one segment each.
    bool oneHuffmanSegment = false;
    // Nonzero: a DRI segment, and a restart marker after every so many MCUs.
    uint16_t restartInterval = 0;
};

std::vector<uint8_t> EncodeJpeg(const RgbPicture& picture, const JpegEncoderOptions& options = {});

// The offset of the first marker 0xFF `code` in an encoded picture, or nullopt.
std::optional<size_t> FindJpegMarker(const std::vector<uint8_t>& jpeg, uint8_t code);
