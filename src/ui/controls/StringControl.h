// The string control (control kind 19, Framework IFR EFI_IFR_STRING): the prompt and the stored
// text on one line. The text is not edited in place: Enter opens an input pop-up with the prompt
// as caption, and a confirmed text reaches the owner as NOTIFY_VALUE of the question's width.
#pragma once

#include "ui/UiObject.h"

struct StringControlClass {
    ControlClass control;
};
static_assert(sizeof(StringControlClass) == sizeof(ControlClass));

struct StringControl {
    Control control;
    UINT8 focusFg;
    UINT8 focusBg;
    // maxChars + 1 characters: the stored text as last read, and the copy Draw cuts to fit.
    CHAR16* text;
    CHAR16* shown;
    // Cells from the control's column to the value.
    UINT16 valueOffset;
    // Characters the question's width holds, and those of them a value area of 38 cells shows.
    UINT16 maxChars;
    UINT16 visibleChars;
    UINT8 valueFg;
};
static_assert(offsetof(StringControl, focusFg) == 112);
static_assert(offsetof(StringControl, focusBg) == 113);
static_assert(offsetof(StringControl, text) == 120);
static_assert(offsetof(StringControl, shown) == 128);
static_assert(offsetof(StringControl, valueOffset) == 136);
static_assert(offsetof(StringControl, maxChars) == 138);
static_assert(offsetof(StringControl, visibleChars) == 140);
static_assert(offsetof(StringControl, valueFg) == 142);
static_assert(sizeof(StringControl) == 144);

extern const StringControlClass StringControlTable;

EFI_STATUS EFIAPI StringControlCreate(UiObject** object);
