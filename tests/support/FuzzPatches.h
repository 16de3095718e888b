// Fuzz targets that start from a valid sample read their input as patches of it: each three input
// bytes name an offset (two bytes, wrapped to the sample) and a value XORed into the byte there,
// so that short inputs reach the checks deep inside a well-formed record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void ApplyFuzzPatches(std::vector<uint8_t>* bytes, const uint8_t* data, size_t size) {
    if (bytes->empty()) {
        return;
    }
    for (size_t i = 0; i + 3 <= size; i += 3) {
        size_t at = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % bytes->size();
        (*bytes)[at] ^= data[i + 2];
    }
}
