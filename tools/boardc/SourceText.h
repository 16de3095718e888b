// The text of a board source file as code points, from UTF-8 (with or without a byte-order mark)
// or UTF-16LE with its byte-order mark, and the UTF-16 form the firmware stores strings in.
#pragma once

#include <optional>
#include <string>

namespace boardc {

// Null when the bytes are not valid text in either encoding (an overlong or truncated UTF-8
// sequence, a lone surrogate, an odd UTF-16 length); the message then says why and where.
std::optional<std::u32string> DecodeSourceText(const std::string& bytes, std::string* message);

// UTF-16 with surrogate pairs for the code points above the basic multilingual plane.
std::u16string ToUtf16(const std::u32string& text);
std::string ToUtf8(const std::u32string& text);

} // namespace boardc
