// The reference control (control kind 1): a line that leads somewhere. It serves the Framework
// IFR reference to another form and the generated list items (boot devices, browser actions,
// links, legacy groups); Enter runs the item's action, if it has one, and then asks the owner to
// show the target page through NOTIFY_GOTO_FORM.
//
// The two rules every focusable question control shares live here too: whether a control may take
// the focus, and the display state its Draw follows; with them the greyed colours and the prompt
// line that the controls' Draws share.
#pragma once

#include "core/Memory.h"
#include "forms/Conditions.h"
#include "forms/RuntimeTables.h"
#include "ui/UiObject.h"

struct GotoControlClass {
    ControlClass control;
};
static_assert(sizeof(GotoControlClass) == sizeof(ControlClass));

struct GotoControl {
    Control control;
    UINT8 focusFg;
    UINT8 focusBg;
    UINT8 normalFg;
    UINT8 normalBg;
};
static_assert(offsetof(GotoControl, focusFg) == 112);
static_assert(offsetof(GotoControl, normalBg) == 115);
static_assert(sizeof(GotoControl) == 120);

extern const GotoControlClass GotoControlTable;

// The class's Create: the factory and owners create the control through it.
EFI_STATUS EFIAPI GotoControlCreate(UiObject** object);

// The foreground of a greyed control, in place of its normal one.
constexpr UINT8 GREYED_FOREGROUND = 0x08;
// What Draw returns for a control drawn greyed.
constexpr EFI_STATUS DRAWN_GREYED = 3;
// The mark that ends a prompt or value cut to the control's room.
constexpr CHAR16 ELLIPSIS[] = u"...";

// The focus rule of the question controls: taking the focus fails with EFI_UNSUPPORTED while the
// control's condition does not leave it normal (a control without a condition is normal);
// otherwise focused takes the flag.
inline EFI_STATUS EFIAPI SetFocusByDisplayState(Control* control, UINT8 take) {
    if (take == 1 && EvaluateCondition(&control->record) != DISPLAY_NORMAL) {
        return EFI_UNSUPPORTED;
    }
    control->focused = take;
    return EFI_SUCCESS;
}

// The display state a control's Draw follows: its condition's value, or without one the state
// its access class forces, so that a control is never drawn as selectable when it cannot take
// the focus.
inline UINT8 DrawDisplayState(const Control* control) {
    return EvaluateCondition(&control->record);
}

// What a control's Draw returns for its display state, greying its foreground to match:
// EFI_SUCCESS while normal, DRAWN_GREYED (with *foreground grey) while greyed, and EFI_UNSUPPORTED
// for a control that is not drawn at all.
[[nodiscard]] inline EFI_STATUS GreyByDisplayState(const Control* control, UINT8* foreground) {
    UINT8 state = DrawDisplayState(control);
    if (state == DISPLAY_GREYED) {
        *foreground = GREYED_FOREGROUND;
        return DRAWN_GREYED;
    }
    return state == DISPLAY_NORMAL ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// The same for a control that draws its prompt and its value in foregrounds of their own.
[[nodiscard]] inline EFI_STATUS GreyByDisplayState(const Control* control, UINT8* promptFg,
                                                   UINT8* valueFg) {
    EFI_STATUS result = GreyByDisplayState(control, valueFg);
    if (result == DRAWN_GREYED) {
        *promptFg = GREYED_FOREGROUND;
    }
    return result;
}

// The control's IFR op, as the record copy points at it.
inline const UINT8* IfrOpOf(const Control* control) {
    return reinterpret_cast<const UINT8*>(static_cast<UINTN>(control->record.ifrOp));
}

// A record the driver builds itself (an action line, the tab bar) lies in no IFR buffer; its op
// is read as it stands, with room for the longest question op and its first options.
constexpr UINTN OWN_RECORD_WINDOW = 256;

// The bytes of the control's op that its readers may use: up to the end of the IFR buffer that
// holds it (a form package, the main page's links, a list item's copy), so that a truncated op
// from a board is never read past its buffer.
inline IfrSpan IfrOpSpan(const Control* control) {
    IfrSpan span = IfrBytesFrom(control->record.handle, control->record.ifrOp);
    if (span.size == 0 && control->record.ifrOp != 0) {
        span = {IfrOpOf(control), OWN_RECORD_WINDOW};
    }
    return span;
}

// A field of the op; 0 when it lies past the end of the op's IFR buffer.
inline UINT8 IfrOpByte(const Control* control, UINTN offset) {
    IfrSpan span = IfrOpSpan(control);
    return RangeFits(offset, 1, span.size) ? span.bytes[offset] : 0;
}
inline UINT16 IfrOpWord(const Control* control, UINTN offset) {
    IfrSpan span = IfrOpSpan(control);
    UINT16 value = 0;
    if (RangeFits(offset, sizeof(value), span.size)) {
        CopyBytes(&value, span.bytes + offset, sizeof(value));
    }
    return value;
}

// The cells left of the value for a prompt: what of valueOffset lies past the control's column.
inline UINTN PromptRoom(const Control* control, UINTN valueOffset) {
    return valueOffset > control->column ? valueOffset - control->column : 0U;
}

// Paints the prompt string token of the control's form at the control's place, cut to the
// characters that fit in room cells, in the attribute; false when the string cannot be had.
bool PutControlPrompt(const Control* control, UINT16 token, UINTN room, UINT8 attribute);
