// Windows bitmap pictures for the logo tests, built field by field: the two headers, the palette
// and the rows in file order (bottom row first), each padded to a multiple of 4 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bmp {

using Bytes = std::vector<uint8_t>;
// Blue, green, red, reserved.
using PaletteEntry = std::array<uint8_t, 4>;

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    std::vector<PaletteEntry> palette;
    // File order: rows[0] is the bottom row of the picture. Unpadded bytes.
    std::vector<Bytes> rows;
};

inline void Put16(Bytes& bytes, size_t at, uint16_t value) {
    std::memcpy(&bytes[at], &value, sizeof(value));
}
inline void Put32(Bytes& bytes, size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, sizeof(value));
}

constexpr size_t HEADERS_SIZE = 54;

inline Bytes Build(const Picture& picture) {
    Bytes bytes(HEADERS_SIZE, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put16(bytes, 6, picture.reserved1);
    Put16(bytes, 8, picture.reserved2);
    Put32(bytes, 10, static_cast<uint32_t>(HEADERS_SIZE + 4 * picture.palette.size()));
    Put32(bytes, 14, 40);
    Put32(bytes, 18, picture.width);
    Put32(bytes, 22, picture.height);
    Put16(bytes, 26, 1);
    Put16(bytes, 28, picture.bitsPerPixel);
    Put32(bytes, 30, picture.compression);
    Put32(bytes, 46, static_cast<uint32_t>(picture.palette.size()));
    for (const PaletteEntry& entry : picture.palette) {
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    for (const Bytes& row : picture.rows) {
        Bytes padded = row;
        padded.resize((row.size() + 3) / 4 * 4, 0);
        bytes.insert(bytes.end(), padded.begin(), padded.end());
    }
    Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// A 24-bit picture of one colour (0x00RRGGBB).
inline Picture Solid(uint32_t width, uint32_t height, uint32_t color) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    Bytes row;
    for (uint32_t x = 0; x < width; x++) {
        row.insert(row.end(), {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                               static_cast<uint8_t>(color >> 16)});
    }
    picture.rows.assign(height, row);
    return picture;
}

} // namespace bmp
