#include "platform/host/PngWriter.h"

#include "platform/host/Crc32.h"

#include <algorithm>
#include <stdexcept>

namespace host {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t BIT_DEPTH = 8;
constexpr uint8_t COLOR_TYPE_RGB = 2;
constexpr uint8_t FILTER_NONE = 0;
// Deflate method with a 32K window, fastest level; the check bits make the pair a multiple of 31.
constexpr uint8_t ZLIB_CMF = 0x78;
constexpr uint8_t ZLIB_FLG = 0x01;
constexpr size_t STORED_BLOCK_LIMIT = 0xFFFF;
constexpr uint32_t ADLER_MODULUS = 65521;
// A PNG chunk's length is a 31-bit number.
constexpr uint64_t PNG_CHUNK_LIMIT = 0x7FFFFFFF;

void PutBigEndian32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void PutLittleEndian16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Length, type, data, and the CRC over type and data (PNG 1.2, section 3.2).
void PutChunk(Bytes& out, const char type[4], const Bytes& data) {
    if (data.size() > PNG_CHUNK_LIMIT) {
        throw std::length_error("a PNG chunk of more than 2 GiB");
    }
    PutBigEndian32(out, static_cast<uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBigEndian32(out, Crc32(typed.data(), typed.size()));
}

// Each row is a filter-type byte followed by red, green and blue of every pixel.
Bytes Scanlines(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    Bytes raw;
    raw.reserve(static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * 3));
    for (size_t row = 0; row < height; row++) {
        raw.push_back(FILTER_NONE);
        for (size_t column = 0; column < width; column++) {
            uint32_t value = pixels[row * width + column];
            raw.push_back(static_cast<uint8_t>(value >> 16));
            raw.push_back(static_cast<uint8_t>(value >> 8));
            raw.push_back(static_cast<uint8_t>(value));
        }
    }
    return raw;
}

// RFC 1951, section 3.2.4: a header byte (BFINAL, BTYPE 00), LEN, its complement, the bytes.
Bytes ZlibStored(const Bytes& raw) {
    Bytes out = {ZLIB_CMF, ZLIB_FLG};
    size_t offset = 0;
    do {
        size_t length = std::min(STORED_BLOCK_LIMIT, raw.size() - offset);
        bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        PutLittleEndian16(out, static_cast<uint16_t>(length));
        PutLittleEndian16(out, static_cast<uint16_t>(~length));
        out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
        offset += length;
    } while (offset < raw.size());
    PutBigEndian32(out, Adler32(raw.data(), raw.size()));
    return out;
}

} // namespace

uint32_t Adler32(const uint8_t* data, size_t size) {
    uint32_t low = 1;
    uint32_t high = 0;
    for (size_t index = 0; index < size; index++) {
        low = (low + data[index]) % ADLER_MODULUS;
        high = (high + low) % ADLER_MODULUS;
    }
    return (high << 16) | low;
}

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height,
                               const std::vector<uint32_t>& pixels) {
    if (pixels.size() != static_cast<size_t>(width) * height) {
        throw std::invalid_argument("the pixels do not match the picture size");
    }
    Bytes png(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE));
    Bytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    // Bit depth, colour type, then compression, filter method and interlace, all 0.
    header.insert(header.end(), {BIT_DEPTH, COLOR_TYPE_RGB, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibStored(Scanlines(width, height, pixels)));
    PutChunk(png, "IEND", {});
    return png;
}

} // namespace host
