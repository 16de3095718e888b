// Fuzz targets that take several values from one input read it as records: a tag byte, a 16-bit
// little-endian length and that many bytes (cut short at the input's end). The seed generator
// writes the demo board's values in the same form, so that each seed is one machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzRecord {
    uint8_t tag;
    std::vector<uint8_t> bytes;
};

inline std::vector<FuzzRecord> ReadFuzzRecords(const uint8_t* data, size_t size) {
    std::vector<FuzzRecord> records;
    size_t at = 0;
    while (at + 3 <= size) {
        size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
        size_t start = at + 3;
        size_t end = start + length < size ? start + length : size;
        records.push_back({data[at], std::vector<uint8_t>(data + start, data + end)});
        at = end;
    }
    return records;
}

inline void AppendFuzzRecord(std::vector<uint8_t>* input, uint8_t tag,
                             const std::vector<uint8_t>& bytes) {
    size_t length = bytes.size() < 0xFFFF ? bytes.size() : 0xFFFF;
    input->push_back(tag);
    input->push_back(static_cast<uint8_t>(length));
    input->push_back(static_cast<uint8_t>(length >> 8));
    input->insert(input->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}
