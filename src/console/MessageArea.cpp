#include "console/MessageArea.h"

#include "console/ScreenBuffer.h"
#include "console/TextDrawing.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"

UINT64 MessageAreaTop = 0;
UINT64 MessageAreaNextRow = 0;
UINT8 MessageAreaShown = 0;

// Moves `rowCount` whole rows, attributes and characters, from one row to another; ranges that
// overlap are safe, and rows that do not lie inside the buffer are left alone.
static void MoveRows(UINTN toRow, UINTN fromRow, UINTN rowCount) {
    UINTN cells = ScreenCellCount();
    UINTN from = fromRow * ScreenColumns;
    UINTN to = toRow * ScreenColumns;
    UINTN count = rowCount * ScreenColumns;
    if (LiveScreen == nullptr || !RangeFits(from, count, cells) || !RangeFits(to, count, cells)) {
        return;
    }
    CopyBytes(LiveScreen->attributes + to, LiveScreen->attributes + from, count);
    CopyBytes(LiveScreen->characters + to, LiveScreen->characters + from, count * sizeof(CHAR16));
}

// Drops the area's first line and moves the others up until a row of the screen is free. Unlike a
// line that advances, a status line written on a full area has no row of its own either, so it
// scrolls the same way rather than landing below the screen.
static void MakeRoomForLine() {
    while (MessageAreaNextRow >= ScreenRows && MessageAreaNextRow > MessageAreaTop) {
        MoveRows(MessageAreaTop, MessageAreaTop + 1, MessageAreaNextRow - MessageAreaTop - 1);
        MessageAreaNextRow--;
    }
}

static void BlankRowCharacters(UINTN row) {
    UINTN start = row * ScreenColumns;
    if (LiveScreen != nullptr && RangeFits(start, ScreenColumns, ScreenCellCount())) {
        Fill16(LiveScreen->characters + start, ScreenColumns, u' ');
    }
}

EFI_STATUS MessageAreaWriteLine(CHAR16* text, BOOLEAN advance) {
    MakeRoomForLine();
    if (MessageAreaNextRow >= ScreenRows) {
        // The area starts below the screen: there is no row to write on.
        return EFI_SUCCESS;
    }
    if (text != nullptr) {
        text[CharsThatFit(text, ScreenColumns)] = 0;
    }
    BlankRowCharacters(MessageAreaNextRow);
    PutStringKeepAttributes(0, MessageAreaNextRow, text);
    if (MessageAreaShown) {
        FlushScreenRows(MessageAreaTop, MessageAreaNextRow);
    }
    if (advance) {
        MessageAreaNextRow++;
    }
    return EFI_SUCCESS;
}

// Keeps the lines that fit between firstRow and the bottom and moves them to start there.
static void PlaceMessageArea(UINTN firstRow) {
    UINTN rowsBelow = ScreenRows - firstRow;
    if (MessageAreaNextRow - MessageAreaTop >= rowsBelow) {
        MessageAreaTop = MessageAreaNextRow - rowsBelow;
    }
    if (firstRow == MessageAreaTop) {
        return;
    }
    if (MessageAreaNextRow > MessageAreaTop) {
        MoveRows(firstRow, MessageAreaTop, MessageAreaNextRow - MessageAreaTop);
    }
    MessageAreaNextRow = MessageAreaNextRow - MessageAreaTop + firstRow;
    MessageAreaTop = firstRow;
}

void MessageAreaShow(UINTN firstRow) {
    if (!MessageAreaShown && ScreenRows > 0) {
        // A first row below the screen would leave the area no row at all; the last row serves.
        PlaceMessageArea(firstRow < ScreenRows ? firstRow : ScreenRows - 1);
    }
    MessageAreaShown = 1;
    if (MessageAreaNextRow > MessageAreaTop) {
        FlushScreenRows(MessageAreaTop, MessageAreaNextRow - 1);
    }
}
