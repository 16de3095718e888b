// Framework HII 0.92 string packages from UNI strings: one string pack per language, back to back,
// ended by a zero pack header, as the forms database takes them; and the C++ header that names
// the token numbers.
#pragma once

#include "tools/boardc/UniReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace boardc {

// Each pack: the EFI_HII_STRING_PACK record, one offset per token from 0 to the highest (0 for a
// number no string holds), the language code, the printable name, then the texts. Throws
// std::length_error when a pack outgrows its 32-bit length.
std::vector<uint8_t> BuildStringPackages(const UniStrings& strings);

// A header with one `constexpr uint16_t NAME = number;` per string, in a namespace named after
// the package.
std::string BuildTokenHeader(const UniStrings& strings, const std::string& packageName);

} // namespace boardc
