// A small PNG encoder for screen captures: 8-bit RGB, no filtering, the image data in stored
// (uncompressed) deflate blocks inside a zlib stream (RFC 1950, RFC 1951, PNG 1.2). Captures are
// for people and tests to look at, so size does not matter and the code stays short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// `pixels` holds width × height values 0x00RRGGBB, row by row from the top.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height,
                               const std::vector<uint32_t>& pixels);

// Adler-32 of RFC 1950, section 8, the zlib stream's checksum.
uint32_t Adler32(const uint8_t* data, size_t size);

} // namespace host
