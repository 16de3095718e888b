// The input pop-up: a centred box with a question's prompt as caption in which the user types a
// text, confirmed with Enter or abandoned with Escape. Masked, it shows every character as an
// asterisk and takes only letters and digits, as the boot-time password prompt does, so that a
// password set in setup can always be typed there. It lives for one AskString or AskPassword:
// created, run modally over the application's input source, destroyed (which puts back the
// screen under it).
#pragma once

#include "console/ScreenBuffer.h"
#include "ui/PopupWindow.h"

struct InputPopup;
struct Control;

struct InputPopupClass {
    PopupWindowClass popup;
    EFI_STATUS(EFIAPI* SetMasked)(InputPopup* popup, UINT8 masked);
    // Called before Initialize: the text the edit starts from (null for an empty one).
    EFI_STATUS(EFIAPI* SetText)(InputPopup* popup, const CHAR16* text);
};
static_assert(sizeof(InputPopupClass) == 96);
static_assert(offsetof(InputPopupClass, SetMasked) == 80);
static_assert(offsetof(InputPopupClass, SetText) == 88);

struct InputPopup {
    PopupWindow popup;
    // Taken at Initialize, restored by Destroy.
    ScreenBuffer* savedScreen;
    // 1: characters show as the mask and only letters and digits are taken.
    UINT8 masked;
    // Lines the last Draw painted.
    UINT16 linesShown;
    // width - 2 spaces, made by SetSize.
    CHAR16* blankLine;
    // Characters the text may hold.
    UINT16 maxLength;
    // maxLength + 1 characters: the text being edited, and the text before the current edit.
    CHAR16* text;
    CHAR16* savedText;
    // The character shown for each typed one while masked.
    UINT16 mask;
};
static_assert(offsetof(InputPopup, savedScreen) == 128);
static_assert(offsetof(InputPopup, masked) == 136);
static_assert(offsetof(InputPopup, linesShown) == 138);
static_assert(offsetof(InputPopup, blankLine) == 144);
static_assert(offsetof(InputPopup, maxLength) == 152);
static_assert(offsetof(InputPopup, text) == 160);
static_assert(offsetof(InputPopup, savedText) == 168);
static_assert(offsetof(InputPopup, mask) == 176);
static_assert(sizeof(InputPopup) == 184);

extern const InputPopupClass InputPopupTable;

EFI_STATUS EFIAPI InputPopupCreate(UiObject** object);

inline const InputPopupClass* InputPopupTableOf(const InputPopup* popup) {
    return reinterpret_cast<const InputPopupClass*>(popup->popup.control.object.table);
}

constexpr UINT16 INPUT_MASK_CHARACTER = 0x2A;

// What RunInputPopup returns.
constexpr UINT8 INPUT_CONFIRMED = 0;
constexpr UINT8 INPUT_CANCELLED = 1;

// Draws the initialised pop-up and offers it the input source's events until Enter or Escape
// ends the edit; the event that ended it is left for the caller's loop to consume.
UINT8 RunInputPopup(InputPopup* popup);

// Asks for a new text for the string or password question of the control, with the prompt token
// as caption: the control's own strings and plain text for AskString, the driver's strings and
// masked text for AskPassword. EFI_SUCCESS when the user confirmed: *text is then replaced (the
// old buffer freed) by a new copy of the entered text, zero-filled to IFR width + 1 characters.
// Cancelled or failed: *text stays as it was and an error comes back (EFI_UNSUPPORTED for a
// cancel).
EFI_STATUS AskString(Control* control, UINT16 promptToken, CHAR16** text);
EFI_STATUS AskPassword(Control* control, UINT16 promptToken, CHAR16** text);
