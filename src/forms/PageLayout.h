// Where a page's six frames go on an 80-column and on a 100-column screen, the distance from a
// control's column to its value, and the lines around the page.
#pragma once

#include "ui/Frame.h"

constexpr UINTN PAGE_FRAME_COUNT = 6;

// Frames by number.
constexpr UINT32 FRAME_LIST = 0;
constexpr UINT32 FRAME_HEADER = 1;
constexpr UINT32 FRAME_HELP = 2;
constexpr UINT32 FRAME_KEY_HINTS = 3;
constexpr UINT32 FRAME_TAB_BAR = 4;
constexpr UINT32 FRAME_BOTTOM = 5;

extern const FrameLayout FrameLayout80[PAGE_FRAME_COUNT];
extern const FrameLayout FrameLayout100[PAGE_FRAME_COUNT];

// The table in use; the 80-column one until SelectFrameLayout finds a 100-column screen.
extern const FrameLayout* FrameLayoutTable;

// Cells from a control's column to the column where it shows its value.
extern UINT8 ValueColumnOffset;

// On a 100-column screen: the 100-column table and offset. Any other width keeps what is in use;
// it never switches back.
void SelectFrameLayout();

// The lines around the page: the list frame's box, the divider between it and the help and key
// boxes, and the grey fields of the header and the bottom line.
void DrawPageBorders();
