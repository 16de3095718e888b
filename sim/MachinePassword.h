// A setup password as the driver stores it, for a machine description that presets one
// (`password:"text"`): the text in a 40-byte field of UTF-16 units, zero-padded, encoded with
// the board's encoder, so that a fixture holds a set password without precomputed bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The 40 stored bytes; null unless the text is 1 to 20 letters and digits, the characters the
// password prompt takes.
std::optional<std::vector<uint8_t>> EncodeMachinePassword(const std::string& text);

} // namespace sim
