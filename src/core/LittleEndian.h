// The 16-bit little-endian fields of the byte layouts the driver reads and edits (IFR ops, list
// records, variables), a byte at a time so that a field need not be aligned.
#pragma once

#include "efi/Base.h"

inline UINT16 ReadLittleEndian16(const UINT8* bytes) {
    return static_cast<UINT16>(bytes[0] | bytes[1] << 8);
}

inline void WriteLittleEndian16(UINT8* bytes, UINT16 value) {
    bytes[0] = static_cast<UINT8>(value);
    bytes[1] = static_cast<UINT8>(value >> 8);
}
