// The action control (control kind 2): a focusable line whose Enter only calls its notify with
// the control's record. The factory gives it a notify that does nothing.
#pragma once

#include "ui/UiObject.h"

struct ActionControlClass {
    ControlClass control;
};
static_assert(sizeof(ActionControlClass) == sizeof(ControlClass));

struct ActionControl {
    Control control;
    UINT8 focusFg;
    UINT8 focusBg;
};
static_assert(offsetof(ActionControl, focusFg) == 112);
static_assert(offsetof(ActionControl, focusBg) == 113);
static_assert(sizeof(ActionControl) == 120);

extern const ActionControlClass ActionControlTable;

EFI_STATUS EFIAPI ActionControlCreate(UiObject** object);
