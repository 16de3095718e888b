// Pool memory and byte routines. Every buffer of the driver is boot-services pool memory of type
// EfiBootServicesData; whoever receives a buffer frees it, as a rule with FreeAndClear.
#pragma once

#include "efi/Base.h"

void* AllocateBuffer(UINTN size);
void* AllocateZeroedBuffer(UINTN size);

// Frees *pointer and clears it; does nothing when either is null.
void FreeAndClearPointer(void** pointer);

template <typename T> inline void FreeAndClear(T** pointer) {
    FreeAndClearPointer(reinterpret_cast<void**>(pointer));
}

// A zeroed buffer of newSize holding the first min(oldSize, newSize) bytes of the old one, which
// is freed. On failure null, and the old buffer is left as it was.
void* ReallocateBuffer(void* oldBuffer, UINTN oldSize, UINTN newSize);

// Overlapping ranges are allowed.
void CopyBytes(void* destination, const void* source, UINTN length);
void FillBytes(void* buffer, UINTN size, UINT8 value);
void Fill16(void* buffer, UINTN count, UINT16 value);

// Unsigned byte comparison: -1, 0 or 1 at the first difference.
INTN CompareBytes(const void* a, const void* b, UINTN length);

// Sizes computed from data go through these, so an overflow is a failure rather than a wrap.
[[nodiscard]] inline bool CheckedAdd(UINTN a, UINTN b, UINTN* sum) {
    return !__builtin_add_overflow(a, b, sum);
}

[[nodiscard]] inline bool CheckedMultiply(UINTN a, UINTN b, UINTN* product) {
    return !__builtin_mul_overflow(a, b, product);
}

// True when [offset, offset + length) lies inside a buffer of bufferSize bytes.
inline bool RangeFits(UINTN offset, UINTN length, UINTN bufferSize) {
    return offset <= bufferSize && length <= bufferSize - offset;
}
