// Key classes: what every control and pop-up reasons about instead of raw keys. A key is the
// 32-bit packing of an EFI_INPUT_KEY, scan code in the low 16 bits and character in the high 16.
#pragma once

#include "efi/Base.h"

constexpr UINT32 KEY_NONE = 0;
constexpr UINT32 KEY_LEFT = 1;
constexpr UINT32 KEY_RIGHT = 2;
constexpr UINT32 KEY_UP = 3;
constexpr UINT32 KEY_DOWN = 4;
constexpr UINT32 KEY_TAB = 5;
constexpr UINT32 KEY_ENTER = 6;
constexpr UINT32 KEY_PLUS = 7;
constexpr UINT32 KEY_MINUS = 8;
constexpr UINT32 KEY_BACKSPACE = 9;
constexpr UINT32 KEY_ESCAPE = 10;
constexpr UINT32 KEY_LETTER = 11;
constexpr UINT32 KEY_DIGIT = 12;

// The default of ClassifyKeyHook. A scan code decides before the character does: any scan code
// other than the four arrows and escape is KEY_NONE, whatever character came with it.
UINT32 DefaultKeyClass(UINT32 key);
