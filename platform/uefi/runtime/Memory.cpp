// The few C routines the compiler itself may call (for structure copies, zero-initialised arrays
// and the like). The PE32+ images link with /nodefaultlib, so they are provided here; the host
// build takes them from its C library.
#include <stddef.h>

extern "C" {

void* memset(void* destination, int value, size_t length) {
    unsigned char* bytes = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < length; i++) {
        bytes[i] = static_cast<unsigned char>(value);
    }
    return destination;
}

void* memcpy(void* destination, const void* source, size_t length) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < length; i++) {
        to[i] = from[i];
    }
    return destination;
}

void* memmove(void* destination, const void* source, size_t length) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    if (to < from) {
        return memcpy(destination, source, length);
    }
    for (size_t i = length; i > 0; i--) {
        to[i - 1] = from[i - 1];
    }
    return destination;
}

int memcmp(const void* a, const void* b, size_t length) {
    const unsigned char* left = static_cast<const unsigned char*>(a);
    const unsigned char* right = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < length; i++) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

// The Microsoft toolchain convention marks an image that uses floating point by this symbol; the
// driver uses none, but the linker may still ask for it.
int _fltused = 0;

// Called through a pure virtual slot that was never overridden: a programming error with nowhere
// to report it, so stop here.
void _purecall() {
    for (;;) {
        __asm__ volatile("hlt");
    }
}
}
