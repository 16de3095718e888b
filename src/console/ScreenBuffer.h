// The in-memory screen: every screen of the driver is composed in LiveScreen and reaches the text
// console only through FlushScreenRows, which compares it with ShownScreen (what the console is
// known to show) and redraws only the rows that differ, one string per run of equal attributes.
#pragma once

#include "efi/Status.h"

constexpr UINT32 SCREEN_SIGNATURE_LIVE = 0x54434153;  // "SACT"
constexpr UINT32 SCREEN_SIGNATURE_SAVED = 0x56415353; // "SSAV"

// Room for 100 x 31 cells whatever text mode is in use; the row stride is ScreenColumns.
constexpr UINTN SCREEN_CELL_CAPACITY = 3100;

// One attribute byte (the console's text attribute) and one UTF-16 character per cell, row-major.
// A wide glyph sits in its first cell; the cell after it belongs to it.
struct ScreenBuffer {
    UINT32 signature;
    UINT8 attributes[SCREEN_CELL_CAPACITY];
    CHAR16 characters[SCREEN_CELL_CAPACITY];
};
static_assert(sizeof(ScreenBuffer) == 9304);
static_assert(offsetof(ScreenBuffer, attributes) == 4);
static_assert(offsetof(ScreenBuffer, characters) == 3104);

extern ScreenBuffer* LiveScreen;
extern ScreenBuffer* ShownScreen;
extern UINT64 ScreenRows;
extern UINT64 ScreenColumns;

// Cells of the screen in use: ScreenRows x ScreenColumns, never more than the buffer holds.
UINTN ScreenCellCount();

// (Re)allocates both buffers: ShownScreen zero-filled, LiveScreen cleared to the attribute.
// EFI_OUT_OF_RESOURCES when either allocation fails; whatever was allocated is kept.
EFI_STATUS InitScreenBuffer(UINT8 attribute);

// Every attribute of the buffer to the attribute, the characters of the cells in use to spaces.
void ClearScreenBuffer(UINT8 attribute);

// The attribute and a space in every cell of rows firstRow .. firstRow + rowCount - 1.
void ClearScreenRows(UINT8 firstRow, UINT8 rowCount, UINT8 attribute);

// Clears LiveScreen and the console to the attribute, hides the cursor and flushes every row.
void ClearWholeScreen(UINT8 attribute);

// Brings the console up to date for rows first .. last (swapped when given the other way round,
// cut at the bottom of the screen). The bottom-right cell is never written, so the console never
// scrolls. Without memory for the line buffer it draws every cell on its own and leaves
// ShownScreen as it was.
void FlushScreenRows(UINTN firstRow, UINTN lastRow);

// A new copy of LiveScreen signed "SSAV", or null; the caller owns it.
ScreenBuffer* SaveScreen();
// A plain copy of LiveScreen, not marked as saved, for a caller that copies it back itself; null
// without a live screen or memory.
ScreenBuffer* CopyLiveScreen();

// Copies a copy signed "SSAV" back into LiveScreen, repaints what changed and frees the copy.
// Null or anything unsigned is ignored and not freed.
void RestoreScreen(ScreenBuffer* saved);

// Forgets what the console shows, so that the next flush of a row that holds anything redraws it.
void InvalidateShownScreen();

// Picks the first console mode of at least ScreenColumns x ScreenRows; when setting it fails,
// falls back to mode 0 and 80 x 24.
void SelectTextMode();
