// Putting text into LiveScreen: at a cell, aligned in a column range, or wrapped into lines of a
// width. Widths are counted in cells: a narrow glyph takes one, a wide glyph two, and the
// Framework narrow and wide markers (0xFFF0, 0xFFF1) none.
#pragma once

#include "efi/Base.h"

constexpr UINT8 ALIGN_CENTERED = 0;
constexpr UINT8 ALIGN_LEFT = 1;
constexpr UINT8 ALIGN_RIGHT = 2;

// Places the string from the cell onwards; a string longer than the rest of the row runs on into
// the next one, but nothing is stored past the buffer's last cell. Attribute 0 keeps the cells'
// attributes. Rows outside the screen and empty strings are ignored.
void PutString(UINTN column, UINTN row, const CHAR16* string, UINT8 attribute);
void PutStringKeepAttributes(UINTN column, UINTN row, const CHAR16* string);

// Places the string between the columns with the alignment (ALIGN_*; any value other than
// centred or right is left). Centred text wider than the range is cut in place to its first
// right - left characters.
void PutAlignedString(UINTN left, UINTN right, UINTN row, UINT8 alignment, CHAR16* string,
                      UINT8 attribute);
void PutAlignedStringKeepAttributes(UINTN left, UINTN right, UINTN row, UINT8 alignment,
                                    CHAR16* string);

// A new string holding the text broken into lines of at most `width` cells, each ended by a line
// feed, breaking at the last space that fits and otherwise inside the word; carriage returns are
// dropped and line feeds kept as hard breaks. The caller frees it; null when memory is short.
CHAR16* WrapText(const CHAR16* text, UINT16 width, UINT16* lineCount);
