// A box centred on the screen, filled with its colour, optionally outlined, with a caption on its
// top line: the base of the message box, the input pop-up and the list pop-up, and the pop-up of
// the published CreatePopUp. Its owner sets the size; Draw centres the box every time.
#pragma once

#include "ui/UiObject.h"

struct PopupWindowClass {
    ControlClass control;
};
static_assert(sizeof(PopupWindowClass) == 80);

struct PopupWindow {
    Control control;
    // Shown centred on the top line; null for none.
    CHAR16* caption;
    // 1 draws a single-line outline around the box.
    UINT8 outlined;
};
static_assert(offsetof(PopupWindow, caption) == 112);
static_assert(offsetof(PopupWindow, outlined) == 120);
static_assert(sizeof(PopupWindow) == 128);

extern const PopupWindowClass PopupWindowTable;

// The routines of the class, for the tables of the pop-ups built on it.
EFI_STATUS EFIAPI PopupWindowCreate(UiObject** object);
EFI_STATUS EFIAPI PopupWindowDestroy(UiObject* object, UINT8 freeSelf);
EFI_STATUS EFIAPI PopupWindowInitialize(UiObject* object, const void* record);
EFI_STATUS EFIAPI PopupWindowDraw(UiObject* object);
EFI_STATUS EFIAPI PopupWindowSetFocus(Control* control, UINT8 take);
