// CRC-32 as UEFI tables and CalculateCrc32 use it (IEEE 802.3: reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

uint32_t Crc32(const void* data, size_t size);

} // namespace host
