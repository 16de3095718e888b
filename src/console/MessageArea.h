// The scrolling area of boot-time message lines. Lines written before the area is shown collect
// in LiveScreen from row 0 down; the first MessageAreaShow moves them to their place and from
// then on every line is flushed as it is written.
#pragma once

#include "efi/Status.h"

extern UINT64 MessageAreaTop;
extern UINT64 MessageAreaNextRow;
extern UINT8 MessageAreaShown;

// Writes the text on the area's next row, cut in place to the screen width, scrolling the area up
// by a line when it has no free row. With `advance` the next line goes below it; without, the
// next line overwrites it (a status line). Always EFI_SUCCESS.
EFI_STATUS MessageAreaWriteLine(CHAR16* text, BOOLEAN advance);

// Places the area at firstRow on its first call (keeping the lines that fit below that row) and
// flushes it.
void MessageAreaShow(UINTN firstRow);
