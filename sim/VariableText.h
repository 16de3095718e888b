// The data of a preset variable, written as a row of items in a machine description:
//   u8:N u16:N u32:N u64:N   little-endian numbers
//   hex:AABBCC               bytes as they stand
//   utf16:"text"             UTF-16 with its NUL
//   ascii:"text"             the bytes of the text, no NUL ("LangCodes" is "engfra")
//   zeros:N                  N zero bytes
//   at:N                     continue at offset N, zero-filling up to it
//   password:"text"          a 40-byte setup password field, encoded as the driver stores it
// or as one load option (UEFI 2.x, section 3.1.3):
//   load-option ATTRIBUTES "DESCRIPTION" DEVICE-PATH ["OPTIONAL DATA"]
// whose optional data is stored as UTF-16 text without a NUL.
#pragma once

#include "sim/Tokens.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// A variable's data is at most this long: larger is not a variable a board would hold.
constexpr size_t MAX_VARIABLE_DATA = 64 * 1024;

std::optional<std::vector<uint8_t>> ParseVariableData(const std::vector<Word>& words,
                                                      std::string* message);

} // namespace sim
