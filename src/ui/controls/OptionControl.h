// The option control (control kind 6): one question with a fixed set of choices, shown as the
// prompt and the current choice in brackets. It serves the IFR one-of with its options, the
// check box (two choices) and the entries of the boot order and the legacy device order. Enter
// opens a ListPopup of all choices; "+" and "-" step through them in place (in an order list
// they move the entry instead). Every change reaches the owner as NOTIFY_VALUE.
#pragma once

#include "ui/UiObject.h"

struct ListPopup;

// One choice: its text and the value stored for it.
struct OptionItem {
    UINT16 token;
    UINT16 value;
};
static_assert(sizeof(OptionItem) == 4);

struct OptionControlClass {
    ControlClass control;
};
static_assert(sizeof(OptionControlClass) == sizeof(ControlClass));

struct OptionControl {
    Control control;
    UINT16 promptToken;
    UINT8 promptFocusFg;
    UINT8 promptFg;
    // Cells from the control's column to the value.
    UINT16 valueOffset;
    UINT8 valueFocusFg;
    UINT8 valueFocusBg;
    UINT8 valueFg;
    // The open list, or null.
    ListPopup* list;
    // Set by the list's notify, cleared when the list is closed.
    UINT8 listFinished;
    UINT16 optionHandle;
    UINT16 selected;
    UINT16 count;
    // 1 when a choice (or the check box) carries EFI_IFR_FLAG_INTERACTIVE; key goes to the form
    // set's callback then.
    UINT16 interactive;
    UINT16 key;
    OptionItem* items;
};
static_assert(offsetof(OptionControl, promptToken) == 112);
static_assert(offsetof(OptionControl, valueOffset) == 116);
static_assert(offsetof(OptionControl, valueFg) == 120);
static_assert(offsetof(OptionControl, list) == 128);
static_assert(offsetof(OptionControl, listFinished) == 136);
static_assert(offsetof(OptionControl, optionHandle) == 138);
static_assert(offsetof(OptionControl, count) == 142);
static_assert(offsetof(OptionControl, key) == 146);
static_assert(offsetof(OptionControl, items) == 152);
static_assert(sizeof(OptionControl) == 160);

extern const OptionControlClass OptionControlTable;

// The routines of the class, for the tables of the controls built on it (the ordered list).
EFI_STATUS EFIAPI OptionControlCreate(UiObject** object);
EFI_STATUS EFIAPI OptionControlDestroy(UiObject* object, UINT8 freeSelf);
EFI_STATUS EFIAPI OptionControlInitialize(UiObject* object, const void* record);
EFI_STATUS EFIAPI OptionControlDraw(UiObject* object);
EFI_STATUS EFIAPI OptionControlHandleEvent(UiObject* object, InputEvent* event);
// The prompt, cut to the cells before the value column, in `foreground` on the control's
// background.
void OptionControlDrawPrompt(const OptionControl* self, UINT8 foreground);
// The prompt and value foregrounds a Draw of the control uses and what the Draw returns: both grey
// while the control is greyed, EFI_UNSUPPORTED while it is not drawn at all.
[[nodiscard]] EFI_STATUS OptionDrawColors(const OptionControl* self, UINT8* promptFg,
                                          UINT8* valueFg);

// Set by a list's notify when the user confirmed a choice; read and cleared by the option control.
inline BOOLEAN ListAccepted;

// The driver's own texts of a check box's two choices.
constexpr UINT16 CHECKBOX_OFF_TOKEN = 60;
constexpr UINT16 CHECKBOX_ON_TOKEN = 59;

// What the choices of an option question's IFR op are: a one-of's or an ordered list's options
// (the 9-byte option records after the op, up to the first record that is no option or the end
// of the IFR buffer that holds the op), or a check
// box's two; none for any other op. optionHandle is the string handle of the choice texts (the
// question's own, or the driver's for a check box); interactive and key come from the last
// choice (or the check box) that carries EFI_IFR_FLAG_INTERACTIVE.
struct OptionChoices {
    UINT16 count;
    UINT16 optionHandle;
    UINT16 interactive;
    UINT16 key;
};
// Reads the choices of the record's op; items, when not null, has room for every choice and
// receives them in IFR order.
OptionChoices ReadOptionChoices(const ControlRecord* record, OptionItem* items);
