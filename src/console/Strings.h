// The small UTF-16 string routines every part of the driver shares. Strings are NUL-terminated
// runs of 16-bit code units; a null string counts as an empty one wherever a length is asked.
#pragma once

#include "efi/Base.h"

// Code units before the NUL.
UINTN StrLength(const CHAR16* string);

// (StrLength + 1) x 2: the bytes the string takes with its NUL.
UINTN StrSizeBytes(const CHAR16* string);

// Copies the source with its NUL; returns the destination.
CHAR16* StrCopy(CHAR16* destination, const CHAR16* source);

// Copies the source with its NUL to the end of the destination; returns the destination.
CHAR16* StrAppend(CHAR16* destination, const CHAR16* source);

// The code unit of the first string minus that of the second where they first differ or end;
// 0 when they are equal.
INTN StrCompare(const CHAR16* first, const CHAR16* second);

// A new pool copy the caller frees; null when memory is short or the string is null.
CHAR16* StrClone(const CHAR16* string);

// A new pool string of count spaces the caller frees, the blank line a view paints its rows with;
// null when memory is short.
CHAR16* StrOfSpaces(UINTN count);

// Copies n bytes forward, one at a time; returns the destination.
void* ByteCopy(void* destination, const void* source, UINTN count);
