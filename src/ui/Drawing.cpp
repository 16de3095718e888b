/*
 * Paints by two routes: fills write blanks and attributes straight into LiveScreen's cell arrays,
 * indexed by row * ScreenColumns + column, while borders and captions go through string routines
 * that keep the attributes already there. A fill therefore has to come before the outline or
 * caption on the same cells, as it would erase their characters. Border lines and captions are
 * built in temporary buffers, and when memory is short they are left out without a report.
 */
#include "ui/Drawing.h"

#include "console/Print.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"

namespace {

constexpr CHAR16 BOX_HORIZONTAL = 0x2500;
constexpr CHAR16 BOX_VERTICAL = 0x2502;
constexpr CHAR16 BOX_TOP_LEFT = 0x250C;
constexpr CHAR16 BOX_TOP_RIGHT = 0x2510;
constexpr CHAR16 BOX_BOTTOM_LEFT = 0x2514;
constexpr CHAR16 BOX_BOTTOM_RIGHT = 0x2518;

// One border line: the left glyph, width - 2 horizontal glyphs, the right glyph and a NUL, in a
// buffer of width + 1 characters.
void FillBorderLine(CHAR16* line, UINTN width, CHAR16 left, CHAR16 right) {
    line[0] = left;
    // The width must be at least 2 or this subtraction wraps; DrawBoxOutline checks that first. A
    // width of 5 gives a corner, three horizontals and a corner.
    Fill16(line + 1, width - 2, BOX_HORIZONTAL);
    line[width - 1] = right;
    line[width] = 0;
}

// A new buffer of `count` zeroed characters, or null when the count overflows or memory is short.
CHAR16* AllocateCharacters(UINTN count) {
    UINTN bytes = 0;
    if (!CheckedMultiply(count, sizeof(CHAR16), &bytes)) {
        return nullptr;
    }
    return static_cast<CHAR16*>(AllocateZeroedBuffer(bytes));
}

} // namespace

void FillRectangle(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute) {
    if (LiveScreen == nullptr || row >= ScreenRows || column >= ScreenColumns) {
        return;
    }
    UINTN bottom = 0;
    // bottom is exclusive. On 25 rows, row 20 with height 10 would end at 30, so it becomes 24 and
    // rows 20 to 23 are painted.
    if (!CheckedAdd(row, height, &bottom) || bottom >= ScreenRows) {
        bottom = ScreenRows - 1;
    }
    UINTN right = 0;
    // On 80 columns, column 70 with width 20 is cut to 9, which fills columns 70 to 78. A start in
    // the last column leaves a width of 0.
    if (!CheckedAdd(column, width, &right) || right >= ScreenColumns) {
        width = ScreenColumns - column - 1;
    }
    UINTN cells = ScreenCellCount();
    for (UINTN r = row; r < bottom; r++) {
        UINTN start = 0;
        if (!CheckedMultiply(r, ScreenColumns, &start) || !CheckedAdd(start, column, &start) ||
            !RangeFits(start, width, cells)) {
            return;
        }
        FillBytes(LiveScreen->attributes + start, width, attribute);
        Fill16(LiveScreen->characters + start, width, u' ');
    }
}

void DrawBoxOutline(UINTN column, UINTN row, UINTN width, UINTN height) {
    // Boxes whose far edges would wrap around the address space have no border either.
    UINTN lineLength = 0;
    UINTN bottomEnd = 0;
    UINTN rightEnd = 0;
    if (width < 2 || height < 2 || !CheckedAdd(width, 1, &lineLength) ||
        !CheckedAdd(row, height, &bottomEnd) || !CheckedAdd(column, width, &rightEnd)) {
        return;
    }
    CHAR16* line = AllocateCharacters(lineLength);
    if (line == nullptr) {
        return;
    }
    FillBorderLine(line, width, BOX_TOP_LEFT, BOX_TOP_RIGHT);
    PutStringKeepAttributes(column, row, line);
    FillBorderLine(line, width, BOX_BOTTOM_LEFT, BOX_BOTTOM_RIGHT);
    PutStringKeepAttributes(column, bottomEnd - 1, line);
    FreeAndClear(&line);
    const CHAR16 side[] = {BOX_VERTICAL, 0};
    // The corner rows are already drawn, so only the rows between them get sides. The ScreenRows
    // bound keeps a very tall box from looping far below the screen.
    for (UINTN r = row + 1; r < bottomEnd - 1 && r < ScreenRows; r++) {
        PutStringKeepAttributes(column, r, side);
        PutStringKeepAttributes(rightEnd - 1, r, side);
    }
}

void DrawPanel(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute,
               BOOLEAN outlined) {
    FillRectangle(column, row, width, height, attribute);
    if (outlined) {
        DrawBoxOutline(column, row, width, height);
    }
}

void DrawCaption(UINTN popupWidth, CHAR16* text, UINTN row) {
    UINTN bufferLength = 0;
    // The 3 extra characters are the two framing spaces and the NUL.
    if (text == nullptr || !CheckedAdd(popupWidth, 3, &bufferLength)) {
        return;
    }
    // The cut writes into the caller's own text, so that must be writable, and it stays shortened
    // even if the allocation below fails.
    UINTN fitting = CharsThatFit(text, popupWidth);
    if (fitting < StrLength(text)) {
        text[fitting] = 0;
    }
    CHAR16* caption = AllocateCharacters(bufferLength);
    if (caption == nullptr) {
        return;
    }
    PrintToBuffer(caption, bufferLength, u" %s ", text);
    PutAlignedStringKeepAttributes(0, ScreenColumns, row, ALIGN_CENTERED, caption);
    FlushScreenRows(row, row);
    FreeAndClear(&caption);
}
