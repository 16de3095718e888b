#include "forms/PageLayout.h"

#include "console/ScreenBuffer.h"
#include "console/TextDrawing.h"
#include "core/Memory.h"

namespace {

constexpr UINT8 VALUE_OFFSET_80 = 14;
constexpr UINT8 VALUE_OFFSET_100 = 38;
constexpr UINTN DIVIDER_80 = 53;
constexpr UINTN DIVIDER_100 = 77;
constexpr UINT8 DIVIDER_ATTRIBUTE = 0x71;
constexpr UINTN DIVIDER_JOIN_ROW = 3;

constexpr CHAR16 BOX_HORIZONTAL = 0x2500;
constexpr CHAR16 BOX_VERTICAL = 0x2502;
constexpr CHAR16 BOX_TOP_LEFT = 0x250C;
constexpr CHAR16 BOX_TOP_RIGHT = 0x2510;
constexpr CHAR16 BOX_BOTTOM_LEFT = 0x2514;
constexpr CHAR16 BOX_BOTTOM_RIGHT = 0x2518;
constexpr CHAR16 BOX_DOWN_TEE = 0x252C;
constexpr CHAR16 BOX_UP_TEE = 0x2534;

constexpr FrameLayout Layout(UINT8 width, UINT8 height, UINT8 top, UINT8 left) {
    return {0, width, height, top, left, 0, 0, 0, 0};
}

void FillLine(CHAR16* line, UINTN width, CHAR16 left, CHAR16 middle, CHAR16 right) {
    line[0] = left;
    Fill16(line + 1, width - 2, middle);
    line[width - 1] = right;
    line[width] = 0;
}

void PutGlyph(UINTN column, UINTN row, CHAR16 glyph, UINT8 attribute) {
    const CHAR16 text[2] = {glyph, 0};
    PutString(column, row, text, attribute);
}

} // namespace

constinit const FrameLayout FrameLayout80[PAGE_FRAME_COUNT] = {
    Layout(51, 19, 3, 1),  Layout(80, 1, 0, 0), Layout(25, 9, 3, 54),
    Layout(25, 9, 13, 54), Layout(80, 2, 1, 0), Layout(80, 1, 23, 0),
};

constinit const FrameLayout FrameLayout100[PAGE_FRAME_COUNT] = {
    Layout(75, 26, 3, 1),  Layout(100, 1, 0, 0), Layout(21, 19, 3, 78),
    Layout(21, 6, 23, 78), Layout(100, 2, 1, 0), Layout(100, 1, 30, 0),
};

constinit const FrameLayout* FrameLayoutTable = FrameLayout80;
constinit UINT8 ValueColumnOffset = VALUE_OFFSET_80;

void SelectFrameLayout() {
    if (ScreenColumns == 100) {
        FrameLayoutTable = FrameLayout100;
        ValueColumnOffset = VALUE_OFFSET_100;
    }
}

void DrawPageBorders() {
    UINTN width = ScreenColumns;
    UINTN height = ScreenRows;
    UINTN top = FrameLayoutTable[FRAME_LIST].top;
    UINTN bottom = top + FrameLayoutTable[FRAME_LIST].height;
    CHAR16* line = static_cast<CHAR16*>(AllocateBuffer((width + 1) * sizeof(CHAR16)));
    if (line == nullptr || width < 2 || height < 3) {
        FreeAndClear(&line);
        return;
    }
    ClearScreenRows(1, 1, 0x1F);
    ClearScreenRows(2, static_cast<UINT8>(height - 3), 0x77);
    FillLine(line, width, BOX_VERTICAL, u' ', BOX_VERTICAL);
    for (UINTN row = top; row < bottom; row++) {
        PutStringKeepAttributes(0, row, line);
    }
    FillLine(line, width, BOX_TOP_LEFT, BOX_HORIZONTAL, BOX_TOP_RIGHT);
    PutStringKeepAttributes(0, top - 1, line);
    FillLine(line, width, BOX_BOTTOM_LEFT, BOX_HORIZONTAL, BOX_BOTTOM_RIGHT);
    PutStringKeepAttributes(0, bottom, line);
    UINTN divider = width == 100 ? DIVIDER_100 : DIVIDER_80;
    PutGlyph(divider, top - 1, BOX_DOWN_TEE, 0);
    PutGlyph(divider, bottom, BOX_UP_TEE, 0);
    for (UINTN row = top; row < bottom; row++) {
        PutGlyph(divider, row, BOX_VERTICAL, DIVIDER_ATTRIBUTE);
    }
    PutGlyph(divider, DIVIDER_JOIN_ROW, BOX_VERTICAL, 0);
    FlushScreenRows(0, bottom);
    FreeAndClear(&line);
}
