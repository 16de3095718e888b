#include "console/Strings.h"

#include "core/Memory.h"

UINTN StrLength(const CHAR16* string) {
    if (string == nullptr) {
        return 0;
    }
    UINTN length = 0;
    while (string[length] != 0) {
        length++;
    }
    return length;
}

UINTN StrSizeBytes(const CHAR16* string) {
    return (StrLength(string) + 1) * sizeof(CHAR16);
}

CHAR16* StrCopy(CHAR16* destination, const CHAR16* source) {
    UINTN index = 0;
    // The unit is stored before it is tested, so the NUL is copied too and an empty source still
    // writes one unit.
    do {
        destination[index] = source[index];
    } while (source[index++] != 0);
    return destination;
}

CHAR16* StrAppend(CHAR16* destination, const CHAR16* source) {
    StrCopy(destination + StrLength(destination), source);
    return destination;
}

INTN StrCompare(const CHAR16* first, const CHAR16* second) {
    // Testing only the first string for NUL is enough, because a second string that ends sooner
    // already differs there. "ab" against "abc" gives 0 - 99 = -99.
    while (*first != 0 && *first == *second) {
        first++;
        second++;
    }
    return static_cast<INTN>(*first) - static_cast<INTN>(*second);
}

CHAR16* StrClone(const CHAR16* string) {
    // Null must stop here: StrSizeBytes would report 2 bytes for it, and CopyBytes would then read
    // from null.
    if (string == nullptr) {
        return nullptr;
    }
    UINTN size = StrSizeBytes(string);
    CHAR16* copy = static_cast<CHAR16*>(AllocateBuffer(size));
    if (copy != nullptr) {
        CopyBytes(copy, string, size);
    }
    return copy;
}

CHAR16* StrOfSpaces(UINTN count) {
    UINTN size = 0;
    if (!CheckedAdd(count, 1, &size) || !CheckedMultiply(size, sizeof(CHAR16), &size)) {
        return nullptr;
    }
    CHAR16* line = static_cast<CHAR16*>(AllocateBuffer(size));
    if (line != nullptr) {
        Fill16(line, count, u' ');
        line[count] = 0;
    }
    return line;
}

void* ByteCopy(void* destination, const void* source, UINTN count) {
    UINT8* to = static_cast<UINT8*>(destination);
    const UINT8* from = static_cast<const UINT8*>(source);
    for (UINTN i = 0; i < count; i++) {
        to[i] = from[i];
    }
    return destination;
}
