// The drawing routines that the pop-ups and the boot-time message and password screens share.
// All of them paint into LiveScreen; only DrawCaption flushes, every other caller flushes the rows
// it painted once its whole picture is in place.
#pragma once

#include "efi/Base.h"

// Spaces in the attribute over the rectangle, cut at the screen's edges. The cut leaves the
// screen's last row and last column alone, so a rectangle that reaches either never makes the
// console scroll.
void FillRectangle(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute);

// A single-line outline on the rectangle's border cells, keeping their attributes. A rectangle
// narrower or lower than two cells has no border to draw.
void DrawBoxOutline(UINTN column, UINTN row, UINTN width, UINTN height);

// FillRectangle, then DrawBoxOutline when outlined.
void DrawPanel(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute,
               BOOLEAN outlined);

// The text framed by one space on each side, centred on the screen row with the row's attributes
// kept, and the row flushed. A text wider than the pop-up's width in cells is cut in place to the
// characters that fit; a null text draws nothing. A pop-up passes its own width, the only thing
// of it that the caption reads.
void DrawCaption(UINTN popupWidth, CHAR16* text, UINTN row);
