// The list pop-up: a modal, centred list of an option question's choices. Up and Down move the
// selection (wrapping round), Enter and Escape tell the owner through notify: Enter with a pointer
// to the selection as the record, Escape with a null record. The list never redraws itself on a
// key; its owner's next draw shows the change. A list of more than 19 choices shows 19 at a time
// with a scroll bar. The screen under it is saved when it is set up and restored when it goes.
#pragma once

#include "console/ScreenBuffer.h"
#include "ui/PopupWindow.h"

struct ListPopupClass {
    PopupWindowClass popup;
};
static_assert(sizeof(ListPopupClass) == sizeof(PopupWindowClass));

struct ListPopup {
    PopupWindow popup;
    ScreenBuffer* savedScreen;
    UINT16 optionHandle;
    UINT16 selection;
    UINT16 first;
    UINT16 last;
    UINT16 count;
    UINT16* tokens;
};
static_assert(offsetof(ListPopup, savedScreen) == 128);
static_assert(offsetof(ListPopup, optionHandle) == 136);
static_assert(offsetof(ListPopup, selection) == 138);
static_assert(offsetof(ListPopup, last) == 142);
static_assert(offsetof(ListPopup, count) == 144);
static_assert(offsetof(ListPopup, tokens) == 152);
static_assert(sizeof(ListPopup) == 160);

extern const ListPopupClass ListPopupTable;

EFI_STATUS EFIAPI ListPopupCreate(UiObject** object);

// The most choices a list shows at once without scrolling, and the height of a scrolling list.
constexpr UINT16 LIST_VISIBLE_ITEMS = 19;
constexpr UINT16 LIST_MAX_HEIGHT = 21;
