// The legacy BIOS's real-mode memory, where the BBS table's description strings live, as the
// driver may read it. The driver reads only through a window that the platform sets: where the
// first megabyte is mapped one to one the window covers it in place, and a stand-in that keeps
// its strings in pool memory shows that table. No window (the start state) reads nothing, so an
// address from a BBS entry is never followed blindly.
#pragma once

#include "efi/Base.h"

struct LegacyMemoryWindow {
    // The real-mode linear address (segment x 16 + offset) of bytes[0].
    UINT32 linearBase;
    UINTN size;
    const CHAR8* bytes;
};

extern LegacyMemoryWindow LegacyMemory;

// The bytes at a segment:offset far pointer and how many the window holds from there on; null
// for the null pointer and for an address outside the window.
const CHAR8* LegacyMemoryAt(UINT16 segment, UINT16 offset, UINTN* available);
