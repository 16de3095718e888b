// The boot-time message box: a blue box centred on a cleared text screen with its title on the top
// line and one field in its middle row, which the intrusion notice and the password prompt fill.
#pragma once

#include "efi/Base.h"

// A token that ShowMessageField leaves out: the field is only filled.
constexpr UINT16 MESSAGE_FIELD_NO_TEXT = 0xFFFF;

// Attribute of the box and of its field: bright white on blue.
constexpr UINT8 MESSAGE_BOX_ATTRIBUTE = 0x1F;

// Clears the screen, draws the box for a field of innerWidth cells under the title (a token of the
// driver's own strings) and flushes it; returns where the field starts.
void ShowMessageBox(UINT16 titleToken, UINTN innerWidth, UINTN* fieldColumn, UINTN* fieldRow);

// Fills the field and shows the text of the token in it (cut to the field), flushed. With wait,
// keys are read until a carriage return and the field is blanked again.
void ShowMessageField(UINTN width, UINT16 textToken, UINTN column, UINTN row, BOOLEAN wait);
