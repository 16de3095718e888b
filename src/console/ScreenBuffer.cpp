#include "console/ScreenBuffer.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"

ScreenBuffer* LiveScreen = nullptr;
ScreenBuffer* ShownScreen = nullptr;
// The wanted size, which SelectTextMode looks for among the console's modes and replaces when it
// has to fall back.
UINT64 ScreenRows = 31;
UINT64 ScreenColumns = 100;

// The size SelectTextMode falls back to: mode 0 is 80 x 25, but its last row stays empty.
constexpr UINT64 FALLBACK_ROWS = 24;
constexpr UINT64 FALLBACK_COLUMNS = 80;

// Before the console has arrived there is nothing to draw on.
static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Console() {
    return SystemTable != nullptr ? SystemTable->ConOut : nullptr;
}

// A product that overflows or exceeds the capacity is cut to the capacity, so loops bounded by
// this count stay inside the arrays.
UINTN ScreenCellCount() {
    UINTN cells = 0;
    if (!CheckedMultiply(ScreenRows, ScreenColumns, &cells) || cells > SCREEN_CELL_CAPACITY) {
        return SCREEN_CELL_CAPACITY;
    }
    return cells;
}

EFI_STATUS InitScreenBuffer(UINT8 attribute) {
    // The old buffers are released first, so a repeated call starts afresh.
    FreeAndClear(&LiveScreen);
    FreeAndClear(&ShownScreen);
    // Zeroed cells differ from the blanks put into LiveScreen, so the first flush finds each row
    // changed and sends it.
    ShownScreen = static_cast<ScreenBuffer*>(AllocateZeroedBuffer(sizeof(ScreenBuffer)));
    LiveScreen = static_cast<ScreenBuffer*>(AllocateBuffer(sizeof(ScreenBuffer)));
    if (LiveScreen != nullptr) {
        ClearScreenBuffer(attribute);
    }
    // One buffer may exist without the other after a failure; the functions that use them test for
    // null.
    if (LiveScreen == nullptr || ShownScreen == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    return EFI_SUCCESS;
}

// Changes memory only; the console follows at the next flush. Attributes are set over the whole
// capacity, characters only over the cells in use.
void ClearScreenBuffer(UINT8 attribute) {
    if (LiveScreen == nullptr) {
        return;
    }
    LiveScreen->signature = SCREEN_SIGNATURE_LIVE;
    FillBytes(LiveScreen->attributes, SCREEN_CELL_CAPACITY, attribute);
    Fill16(LiveScreen->characters, ScreenCellCount(), u' ');
}

void ClearScreenRows(UINT8 firstRow, UINT8 rowCount, UINT8 attribute) {
    if (LiveScreen == nullptr) {
        return;
    }
    LiveScreen->signature = SCREEN_SIGNATURE_LIVE;
    UINTN start = firstRow * ScreenColumns;
    // With 100 columns, first row 2 and row count 3 give cells 200 up to but not including 500.
    UINTN end = (static_cast<UINTN>(firstRow) + rowCount) * ScreenColumns;
    if (end > SCREEN_CELL_CAPACITY) {
        end = SCREEN_CELL_CAPACITY;
    }
    // Covers a row count of 0 and a first row beyond the capacity, where end - start would be zero
    // or wrap around.
    if (start >= end) {
        return;
    }
    FillBytes(LiveScreen->attributes + start, end - start, attribute);
    Fill16(LiveScreen->characters + start, end - start, u' ');
}

void ClearWholeScreen(UINT8 attribute) {
    ClearScreenBuffer(attribute);
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = Console();
    if (console != nullptr) {
        console->EnableCursor(console, FALSE);
        // The attribute must be set before ClearScreen, which fills the screen with the current
        // background.
        console->SetAttribute(console, attribute);
        console->ClearScreen(console);
    }
    // Rows recorded as blank in this attribute are skipped, as the console just cleared them; the
    // flush brings ShownScreen into line for the others.
    FlushScreenRows(0, ScreenRows - 1);
}

// Rows whose cells all lie inside the buffer; ScreenRows whenever the size is one the buffer holds.
static UINTN RowsInBuffer() {
    // The division drops a partial last row. Zero columns give zero rows, which makes
    // FlushScreenRows return early.
    return ScreenColumns == 0 ? 0 : ScreenCellCount() / ScreenColumns;
}

static bool RowChanged(UINTN start) {
    return CompareBytes(LiveScreen->attributes + start, ShownScreen->attributes + start,
                        ScreenColumns) != 0 ||
           CompareBytes(LiveScreen->characters + start, ShownScreen->characters + start,
                        ScreenColumns * sizeof(CHAR16)) != 0;
}

// Copies the cells from `position` that share its attribute, at most ALL_NARROW_LARGEST_RUN of
// them, to the line; a wide glyph takes the cell after it along. Returns the position after them.
// A stretch of narrow glyphs is asked about once rather than cell by cell.
static UINTN CopyCells(CHAR16* line, UINTN* length, UINTN position, UINTN limit) {
    UINT8 attribute = LiveScreen->attributes[position];
    UINTN end = position;
    while (end < limit && end - position < ALL_NARROW_LARGEST_RUN &&
           LiveScreen->attributes[end] == attribute) {
        end++;
    }
    bool narrow = AllNarrow(LiveScreen->characters + position, end - position);
    while (position < end) {
        CHAR16 character = LiveScreen->characters[position];
        line[(*length)++] = character;
        position += !narrow && IsWideChar(character) ? 2 : 1;
    }
    return position;
}

// Sends the run of cells that share the attribute of the cell at `position` as one string.
// Returns the position after the run.
static UINTN SendRun(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console, CHAR16* line, UINTN position,
                     UINTN limit) {
    UINT8 attribute = LiveScreen->attributes[position];
    console->SetAttribute(console, attribute);
    UINTN length = 0;
    do {
        position = CopyCells(line, &length, position, limit);
    } while (position < limit && LiveScreen->attributes[position] == attribute);
    line[length] = 0;
    console->OutputString(console, line);
    return position;
}

// The bottom-right cell is held back: writing it would make the console scroll.
static void SendRow(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console, CHAR16* line, UINTN row) {
    UINTN start = row * ScreenColumns;
    UINTN limit = start + ScreenColumns;
    // On a 31 x 100 screen, row 30 runs from cell 3000 to 3100, so the limit drops to 3099 and
    // that cell is not sent.
    if (limit >= ScreenCellCount()) {
        limit = ScreenCellCount() - 1;
    }
    // Set once per row; each run continues where the output of the previous one left the cursor.
    console->SetCursorPosition(console, 0, row);
    for (UINTN position = start; position < limit;) {
        position = SendRun(console, line, position, limit);
    }
}

// Without a line buffer every cell goes out on its own, the attribute only when it changes.
static void DrawRowsDirectly(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console, UINTN first, UINTN last) {
    console->SetCursorPosition(console, 0, first);
    UINTN start = first * ScreenColumns;
    UINTN end = (last + 1) * ScreenColumns;
    for (UINTN cell = start; cell < end; cell++) {
        // Testing for the first cell comes first: the console's attribute is not known yet, and at
        // cell 0 there is no cell before it to compare.
        if (cell == start || LiveScreen->attributes[cell] != LiveScreen->attributes[cell - 1]) {
            console->SetAttribute(console, LiveScreen->attributes[cell]);
        }
        CHAR16 single[2] = {LiveScreen->characters[cell], 0};
        console->OutputString(console, single);
    }
}

void FlushScreenRows(UINTN firstRow, UINTN lastRow) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = Console();
    UINTN rows = RowsInBuffer();
    if (LiveScreen == nullptr || ShownScreen == nullptr || console == nullptr || firstRow >= rows) {
        return;
    }
    // The rows may be given in either order.
    if (lastRow < firstRow) {
        UINTN swap = firstRow;
        firstRow = lastRow;
        lastRow = swap;
    }
    // A last row below the buffer is cut to the last whole row, so the comparisons and copies stay
    // in range.
    lastRow = lastRow < rows ? lastRow : rows - 1;
    // The size is in bytes: 100 columns take 202, room for 100 characters and the NUL that SendRun
    // adds.
    CHAR16* line = static_cast<CHAR16*>(AllocateBuffer(2 * ScreenColumns + 2));
    if (line == nullptr) {
        DrawRowsDirectly(console, firstRow, lastRow);
        return;
    }
    for (UINTN row = firstRow; row <= lastRow; row++) {
        if (RowChanged(row * ScreenColumns)) {
            SendRow(console, line, row);
        }
    }
    UINTN start = firstRow * ScreenColumns;
    UINTN count = (lastRow - firstRow + 1) * ScreenColumns;
    // The whole range is copied, including the held-back corner cell, so that cell alone does not
    // make the last row look changed at each flush.
    CopyBytes(ShownScreen->attributes + start, LiveScreen->attributes + start, count);
    CopyBytes(ShownScreen->characters + start, LiveScreen->characters + start,
              count * sizeof(CHAR16));
    FreeAndClear(&line);
}

// The caller owns the copy. It still carries the live signature, so RestoreScreen does not accept
// it.
ScreenBuffer* CopyLiveScreen() {
    if (LiveScreen == nullptr) {
        return nullptr;
    }
    ScreenBuffer* copy = static_cast<ScreenBuffer*>(AllocateBuffer(sizeof(ScreenBuffer)));
    if (copy != nullptr) {
        CopyBytes(copy, LiveScreen, sizeof(ScreenBuffer));
    }
    return copy;
}

ScreenBuffer* SaveScreen() {
    ScreenBuffer* copy = CopyLiveScreen();
    if (copy != nullptr) {
        // RestoreScreen accepts only this signature, which marks the copy as one it may restore
        // and free.
        copy->signature = SCREEN_SIGNATURE_SAVED;
    }
    return copy;
}

// A successful restore frees `saved`, but clears only the local pointer, so the caller must not
// use its own again. When the call returns early, the buffer is left to the caller.
void RestoreScreen(ScreenBuffer* saved) {
    if (saved == nullptr || saved->signature != SCREEN_SIGNATURE_SAVED || LiveScreen == nullptr) {
        return;
    }
    CopyBytes(LiveScreen, saved, sizeof(ScreenBuffer));
    // The copy brought the saved signature along, so the live one is put back.
    LiveScreen->signature = SCREEN_SIGNATURE_LIVE;
    FlushScreenRows(0, ScreenRows - 1);
    FreeAndClear(&saved);
}

// Zero cells match neither blanks nor text, so the next flush sends such rows again even if
// LiveScreen has not changed.
void InvalidateShownScreen() {
    if (ShownScreen != nullptr) {
        FillBytes(ShownScreen, sizeof(ScreenBuffer), 0);
    }
}

// The first mode that answers and holds the wanted size; MaxMode itself when none does.
static UINTN FindTextMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console) {
    // A missing Mode or a MaxMode of zero or less means no modes to try; a negative value must not
    // be cast to a huge count.
    UINTN maxMode = console->Mode != nullptr && console->Mode->MaxMode > 0
                        ? static_cast<UINTN>(console->Mode->MaxMode)
                        : 0;
    for (UINTN mode = 0; mode < maxMode; mode++) {
        UINTN columns = 0;
        UINTN rows = 0;
        if (console->QueryMode(console, mode, &columns, &rows) != EFI_SUCCESS) {
            continue;
        }
        // A larger mode is good enough, and the search does not go on for a closer fit.
        if (columns >= ScreenColumns && rows >= ScreenRows) {
            return mode;
        }
    }
    return maxMode;
}

void SelectTextMode() {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = Console();
    if (console == nullptr) {
        return;
    }
    console->Reset(console, FALSE);
    // Valid modes end at MaxMode - 1, so when no mode fits, SetMode is given a number it rejects
    // and the fallback below follows.
    if (!EFI_ERROR(console->SetMode(console, FindTextMode(console)))) {
        return;
    }
    // At 80 columns row 1 starts at cell 80 instead of 100, so text drawn earlier at the old width
    // no longer lines up.
    ScreenRows = FALLBACK_ROWS;
    ScreenColumns = FALLBACK_COLUMNS;
    console->SetMode(console, 0);
}
