// Conversion of the firmware's UTF-16 texts into UTF-8 for test output and host files.
#pragma once

#include <string>
#include <string_view>

namespace host {

// An unpaired surrogate becomes U+FFFD, so any code-unit sequence converts.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace host
