// The message records of the browser actions' confirmations, in the driver's own strings, and
// the widths and variable numbers the actions treat specially.
#pragma once

#include "ui/MessageBox.h"

inline constexpr MessageBoxRecord DISCARD_CHANGES_MESSAGE = {0, 0x13, OWN_STRINGS_HANDLE, 0x14};
inline constexpr MessageBoxRecord LOAD_DEFAULTS_MESSAGE = {0, 0x18, OWN_STRINGS_HANDLE, 0x1A};
inline constexpr MessageBoxRecord SAVE_AND_EXIT_MESSAGE = {0, 0x1B, OWN_STRINGS_HANDLE, 0x1D};
inline constexpr MessageBoxRecord SAVE_AND_RESET_MESSAGE = {0, 0x1E, OWN_STRINGS_HANDLE, 0x20};
inline constexpr MessageBoxRecord SAVE_CHANGES_MESSAGE = {0, 0x21, OWN_STRINGS_HANDLE, 0x22};
inline constexpr MessageBoxRecord EXIT_DISCARDING_MESSAGE = {0, 0x24, OWN_STRINGS_HANDLE, 0x26};
inline constexpr MessageBoxRecord EXIT_AND_RESET_MESSAGE = {0, 0x27, OWN_STRINGS_HANDLE, 0x29};
inline constexpr MessageBoxRecord SAVE_USER_DEFAULTS_MESSAGE = {0, 0x2A, OWN_STRINGS_HANDLE, 0x22};
inline constexpr MessageBoxRecord RESTORE_USER_DEFAULTS_MESSAGE = {0, 0x2B, OWN_STRINGS_HANDLE,
                                                                   0x2C};
// The title of a form callback's error; the message token is set when the error comes.
constexpr UINT16 CALLBACK_ERROR_TITLE_TOKEN = 0x4F;

// The language question's browser-side value: three bytes at offset 0 of variable 1.
constexpr UINTN LANGUAGE_VALUE_WIDTH = 3;

// Variable 0: the two password fields, byte 317 that defaults and snapshots leave as it is, and
// the user access level.
constexpr UINTN SETUP_PASSWORD_OFFSETS[] = {19, 59};
constexpr UINTN SETUP_PASSWORD_SIZE = 40;
constexpr UINTN SETUP_KEPT_BYTE_OFFSET = 317;
constexpr UINTN SETUP_USER_ACCESS_OFFSET = 318;
// The user-defaults snapshot lives in variable 3.
constexpr UINTN VARIABLE_NUMBER_USER_DEFAULTS = 3;
