#include "bootflow/MessageBox.h"

#include "bootflow/ConsoleArrival.h"
#include "bootflow/KeyPoll.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"
#include "ui/Drawing.h"

namespace {

constexpr UINT8 CLEARED_SCREEN_ATTRIBUTE = 0x07;
// The box: a border row, a blank row, the field row, a blank row and a border row.
constexpr UINTN MESSAGE_BOX_ROWS = 5;
constexpr UINTN MESSAGE_BOX_FIELD_ROW = 2;
// Border and a space on each side of the field; a title keeps two more cells from the corners.
constexpr UINTN MESSAGE_BOX_FIELD_MARGIN = 4;
constexpr UINTN MESSAGE_BOX_TITLE_MARGIN = 6;

// Where a run of `part` cells starts when centred in `total`; 0 when it does not fit.
UINTN CentredStart(UINTN total, UINTN part) {
    return part < total ? (total - part) / 2 : 0;
}

// The box is flushed as the rows from two above the field to two below it.
void FlushAroundField(UINTN fieldRow) {
    UINTN first = fieldRow >= MESSAGE_BOX_FIELD_ROW ? fieldRow - MESSAGE_BOX_FIELD_ROW : 0;
    FlushScreenRows(first, fieldRow + MESSAGE_BOX_FIELD_ROW);
}

void ClearToTextScreen() {
    if (ConsoleControl != nullptr) {
        ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
    }
    SelectTextMode();
    ClearWholeScreen(CLEARED_SCREEN_ATTRIBUTE);
}

// A text longer than the field would overwrite the box's border, so it is cut to the field.
void PutFieldText(UINTN width, UINT16 textToken, UINTN column, UINTN row) {
    CHAR16* text = GetFormString(DriverStringsHandle, textToken);
    if (text == nullptr) {
        return;
    }
    UINTN fitting = CharsThatFit(text, width);
    if (fitting < StrLength(text)) {
        text[fitting] = 0;
    }
    PutString(column, row, text, MESSAGE_BOX_ATTRIBUTE);
    FreeAndClear(&text);
}

} // namespace

void ShowMessageBox(UINT16 titleToken, UINTN innerWidth, UINTN* fieldColumn, UINTN* fieldRow) {
    ClearToTextScreen();
    CHAR16* title = GetFormString(DriverStringsHandle, titleToken);
    UINTN boxWidth = innerWidth + MESSAGE_BOX_FIELD_MARGIN;
    UINTN titleBoxWidth = MeasureText(title) / GLYPH_BYTES_PER_CELL + MESSAGE_BOX_TITLE_MARGIN;
    if (titleBoxWidth > boxWidth) {
        boxWidth = titleBoxWidth;
    }
    UINTN boxRow = CentredStart(ScreenRows, MESSAGE_BOX_ROWS);
    UINTN boxColumn = CentredStart(ScreenColumns, boxWidth);
    DrawPanel(boxColumn, boxRow, boxWidth, MESSAGE_BOX_ROWS, MESSAGE_BOX_ATTRIBUTE, TRUE);
    if (title != nullptr) {
        PutAlignedString(boxColumn, boxColumn + boxWidth, boxRow, ALIGN_CENTERED, title,
                         MESSAGE_BOX_ATTRIBUTE);
    }
    FreeAndClear(&title);
    *fieldColumn = CentredStart(ScreenColumns, innerWidth);
    *fieldRow = boxRow + MESSAGE_BOX_FIELD_ROW;
    FlushAroundField(*fieldRow);
}

void ShowMessageField(UINTN width, UINT16 textToken, UINTN column, UINTN row, BOOLEAN wait) {
    FillRectangle(column, row, width, 1, MESSAGE_BOX_ATTRIBUTE);
    if (textToken != MESSAGE_FIELD_NO_TEXT) {
        PutFieldText(width, textToken, column, row);
    }
    FlushAroundField(row);
    if (!wait) {
        return;
    }
    WaitForCarriageReturn();
    FillRectangle(column, row, width, 1, MESSAGE_BOX_ATTRIBUTE);
    FlushScreenRows(row, row);
}
