/*
 * Turns a real-mode far pointer into a pointer inside the configured window.
 */
#include "boot/LegacyMemory.h"

LegacyMemoryWindow LegacyMemory;

const CHAR8* LegacyMemoryAt(UINT16 segment, UINT16 offset, UINTN* available) {
    UINT32 linear = UINT32{segment} * 16 + offset;
    *available = 0;
    // Testing the lower bound first keeps the subtraction from wrapping around.
    if (linear == 0 || LegacyMemory.bytes == nullptr || linear < LegacyMemory.linearBase ||
        linear - LegacyMemory.linearBase >= LegacyMemory.size) {
        return nullptr;
    }
    UINTN at = linear - LegacyMemory.linearBase;
    *available = LegacyMemory.size - at;
    return LegacyMemory.bytes + at;
}
