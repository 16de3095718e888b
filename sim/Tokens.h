// The words of one line of the simulator's text formats (machine descriptions and key scripts):
// words are separated by blanks, a double-quoted word may hold blanks, \" and \\, and '#' outside
// quotes starts a comment. Numbers are decimal or 0x-hexadecimal; GUIDs are in registry form.
#pragma once

#include "efi/Guid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A line longer than this is refused: no word of these formats needs it, and a runaway line is
// a file that is not what it claims to be.
constexpr size_t MAX_LINE_LENGTH = 4096;

struct Word {
    std::string text;
    bool quoted = false;
};

// Null with a message for an unterminated quote, a bad escape or an overlong line.
std::optional<std::vector<Word>> SplitLine(std::string_view line, std::string* message);

// The value when the whole text is a number no larger than `maximum`.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t maximum);

// "2s" or "500ms" in virtual-time units of 100 ns, when it is no longer than `maximum` units.
std::optional<uint64_t> ParseDuration(std::string_view text, uint64_t maximum);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as the EFI_GUID it names.
std::optional<EFI_GUID> ParseGuid(std::string_view text);

// UTF-8 to UTF-16; null for malformed UTF-8.
std::optional<std::u16string> ToUtf16(std::string_view text);

} // namespace sim
