// The numeric control (control kind 11), the Framework IFR numeric question: an edit field of
// decimal digits, three per byte of the question's width, checked against the question's minimum
// and maximum when Enter commits it, and stepped with "+" and "-". Every committed value reaches
// the owner as NOTIFY_VALUE.
#pragma once

#include "ui/controls/EditField.h"

struct NumericControlClass {
    EditFieldClass field;
};
static_assert(sizeof(NumericControlClass) == sizeof(EditFieldClass));

struct NumericControl {
    EditField field;
    // Number base of the text; 10.
    UINT8 base;
    UINT16 minimum;
    UINT16 maximum;
    // The value set up at Initialize.
    UINT64 value;
    // 0 disables "+" and "-".
    UINT16 step;
};
static_assert(offsetof(NumericControl, base) == 144);
static_assert(offsetof(NumericControl, minimum) == 146);
static_assert(offsetof(NumericControl, maximum) == 148);
static_assert(offsetof(NumericControl, value) == 152);
static_assert(offsetof(NumericControl, step) == 160);
static_assert(sizeof(NumericControl) == 168);

extern const NumericControlClass NumericControlTable;

EFI_STATUS EFIAPI NumericControlCreate(UiObject** object);
