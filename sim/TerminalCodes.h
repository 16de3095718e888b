// The bytes a terminal speaks: what it sends for each key (printable bytes, and the VT100 and
// xterm sequences of the cursor keys, the editing keys and F1 to F12) and the SGR sequences of
// the 16 UEFI console colours.
#pragma once

#include "efi/SimpleTextInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Takes the keys out of the front of `pending`. An escape sequence cut short stays pending
// unless `final` says no more bytes are on their way, when a lone ESC is the Escape key.
std::vector<EFI_INPUT_KEY> DecodeTerminalInput(std::string* pending, bool final);

// The SGR sequence that selects a console attribute (foreground in the low nibble, background
// in bits 4 to 6).
std::string AnsiAttribute(uint8_t attribute);

} // namespace sim
