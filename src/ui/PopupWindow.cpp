#include "ui/PopupWindow.h"

#include "console/ScreenBuffer.h"
#include "core/Memory.h"
#include "ui/Drawing.h"

EFI_STATUS EFIAPI PopupWindowCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(PopupWindow), &ControlTable.object,
                               &PopupWindowTable);
}

// The caption belongs to whoever set it; the pop-ups that fetch their own free it.
EFI_STATUS EFIAPI PopupWindowDestroy(UiObject* object, UINT8 freeSelf) {
    return ControlDestroy(object, freeSelf);
}

EFI_STATUS EFIAPI PopupWindowInitialize(UiObject* object, const void* record) {
    return ControlInitialize(object, record);
}

namespace {

// A box larger than the screen starts at its edge rather than wrapping around.
UINT16 CentredStart(UINT64 room, UINT16 size) {
    return room > size ? static_cast<UINT16>((room - size) / 2) : 0;
}

} // namespace

// Centred on the screen with integer division; nothing is flushed here, the subclass or the owner
// flushes once its whole picture is in place.
EFI_STATUS EFIAPI PopupWindowDraw(UiObject* object) {
    PopupWindow* popup = reinterpret_cast<PopupWindow*>(object);
    Control* control = &popup->control;
    control->row = CentredStart(ScreenRows, control->height);
    control->column = CentredStart(ScreenColumns, control->width);
    DrawPanel(control->column, control->row, control->width, control->height,
              control->foreground | control->background, popup->outlined);
    DrawCaption(control->width, popup->caption, control->row);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PopupWindowSetFocus(Control*, UINT8) {
    return EFI_SUCCESS;
}

constinit const PopupWindowClass PopupWindowTable = {{
    {PopupWindowCreate, PopupWindowDestroy, PopupWindowInitialize, PopupWindowDraw,
     UnsupportedHandleEvent, UiObjectSetNotify},
    PopupWindowSetFocus,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
