// The password control (control kind 13, Framework IFR EFI_IFR_PASSWORD): only its prompt is
// shown. Enter runs the password dialog: the current password when one is set, then the new one
// and its confirmation, each typed into a masked input pop-up. A new password reaches the owner as
// NOTIFY_STRING, whose encode flag has the owner store its one-way form; an empty one clears the
// password. No typed password is ever shown or kept once the dialog ends.
#pragma once

#include "ui/UiObject.h"

struct PasswordControlClass {
    ControlClass control;
};
static_assert(sizeof(PasswordControlClass) == sizeof(ControlClass));

struct PasswordControl {
    Control control;
    UINT8 focusFg;
    UINT8 focusBg;
};
static_assert(offsetof(PasswordControl, focusFg) == 112);
static_assert(offsetof(PasswordControl, focusBg) == 113);
static_assert(sizeof(PasswordControl) == 120);

extern const PasswordControlClass PasswordControlTable;

EFI_STATUS EFIAPI PasswordControlCreate(UiObject** object);

// The driver's own tokens of the dialog: the three pop-ups' captions, and the messages of a wrong
// current password or a confirmation that differs (caption 79, text 78) and of a new password of
// a wrong length (text 114).
constexpr UINT16 TOKEN_CURRENT_PASSWORD = 75;
constexpr UINT16 TOKEN_NEW_PASSWORD = 76;
constexpr UINT16 TOKEN_CONFIRM_PASSWORD = 77;
constexpr UINT16 TOKEN_WRONG_PASSWORD = 78;
constexpr UINT16 TOKEN_PASSWORD_ERROR_TITLE = 79;
constexpr UINT16 TOKEN_PASSWORD_LENGTH = 114;

// The longest new password the dialog takes: the boot-time prompt reads 20 characters into a
// 20-character field, and one is kept for the field's terminator.
constexpr UINTN NEW_PASSWORD_MAX_CHARACTERS = 19;

// Variable 6 is the platform's drive password record: a non-zero 16-bit field at 4 when its first
// password is set, at 12 when its second one is. The platform stores those passwords itself.
constexpr UINT32 VARIABLE_NUMBER_DRIVE_PASSWORD = 6;
constexpr UINTN DRIVE_FIRST_SET_OFFSET = 4;
constexpr UINTN DRIVE_SECOND_SET_OFFSET = 12;
constexpr UINTN DRIVE_FIRST_PASSWORD_OFFSET = 16;
