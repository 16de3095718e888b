#include "boot/LegacyMemory.h"

const CHAR8* LegacyMemoryAt(UINT16 segment, UINT16 offset, UINTN* available) {
    UINT32 linear = UINT32{segment} * 16 + offset;
    *available = 0;
    if (linear == 0) {
        return nullptr;
    }
    *available = REAL_MODE_ADDRESS_END - linear;
    return reinterpret_cast<const CHAR8*>(static_cast<UINTN>(linear));
}
