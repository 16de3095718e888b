// Formatted printing through the platform's print protocol, and the small number routines the
// edit fields and clock fields share.
#pragma once

#include "efi/Base.h"

// Formats into a buffer of `size` characters, the NUL included, through the print protocol
// located afresh on each call. Returns the characters written; 0, with the buffer untouched, when
// the protocol is missing. The directives are %d, %x / %X (upper-case hex) with an optional zero
// flag and width, %c, %s and %%; integers are read as 32-bit unsigned values.
UINTN EFIAPI PrintToBuffer(CHAR16* buffer, UINTN size, const CHAR16* format, ...);

// Writes the value with at least two digits ("%d" from 10 up, "0%d" below) into a buffer of at
// least 10 characters; returns the buffer.
CHAR16* FormatTwoDigits(INT32 value, CHAR16* buffer);

constexpr UINTN NUMBER_BASE_DECIMAL = 10;
constexpr UINTN NUMBER_BASE_HEX = 16;

// Value of the leading digits of the string in base 10 or 16, computed in 32 bits and wrapping
// silently; any other base gives 0.
UINT32 ParseNumber(const CHAR16* string, UINTN base);

// True and the digit's value 0-15 for '0'-'9', 'A'-'F' and 'a'-'f'; false for anything else.
bool HexDigitValue(UINT8* value, CHAR16 character);
