/*
 * Wraps the boot-services pool and memory calls. ReallocateBuffer builds on AllocateZeroedBuffer
 * and that on AllocateBuffer, so a failed allocation comes up through them as null. Apart from
 * Fill16 and CompareBytes, which are plain loops, the routines depend on BootServices and so work
 * only while boot services are available.
 */
#include "core/Memory.h"

#include "core/Globals.h"

void* AllocateBuffer(UINTN size) {
    void* buffer = nullptr;
    if (EFI_ERROR(BootServices->AllocatePool(EfiBootServicesData, size, &buffer))) {
        return nullptr;
    }
    return buffer;
}

void* AllocateZeroedBuffer(UINTN size) {
    void* buffer = AllocateBuffer(size);
    if (buffer != nullptr) {
        FillBytes(buffer, size, 0);
    }
    return buffer;
}

void FreeAndClearPointer(void** pointer) {
    if (pointer == nullptr || *pointer == nullptr) {
        return;
    }
    BootServices->FreePool(*pointer);
    *pointer = nullptr;
}

void* ReallocateBuffer(void* oldBuffer, UINTN oldSize, UINTN newSize) {
    void* newBuffer = AllocateZeroedBuffer(newSize);
    if (newBuffer == nullptr) {
        return nullptr;
    }
    if (oldBuffer != nullptr) {
        // Growing from 8 to 12 bytes copies 8 and leaves the last 4 zero; shrinking from 8 to 4
        // copies 4.
        CopyBytes(newBuffer, oldBuffer, oldSize < newSize ? oldSize : newSize);
        // This clears the local copy of the pointer only, so the caller must replace its own with
        // the result.
        FreeAndClear(&oldBuffer);
    }
    return newBuffer;
}

void CopyBytes(void* destination, const void* source, UINTN length) {
    BootServices->CopyMem(destination, source, length);
}

void FillBytes(void* buffer, UINTN size, UINT8 value) {
    BootServices->SetMem(buffer, size, value);
}

// The count is in 16-bit units, not bytes: a count of 4 writes 8 bytes.
void Fill16(void* buffer, UINTN count, UINT16 value) {
    UINT16* units = static_cast<UINT16*>(buffer);
    for (UINTN i = 0; i < count; i++) {
        units[i] = value;
    }
}

INTN CompareBytes(const void* a, const void* b, UINTN length) {
    const UINT8* left = static_cast<const UINT8*>(a);
    const UINT8* right = static_cast<const UINT8*>(b);
    for (UINTN i = 0; i < length; i++) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    // A length of 0 also ends here, so two empty ranges are equal.
    return 0;
}
