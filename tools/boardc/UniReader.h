// Reads UNI string files (boards/UNI.md): the declared languages, every string's text in each of
// them, and the token number each string name gets.
#pragma once

#include "tools/boardc/BoardDiagnostics.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace boardc {

// String names (STR_...) to token numbers, as the forms refer to them.
using TokenMap = std::map<std::string, uint16_t>;

constexpr uint16_t UNI_MAX_TOKEN = 0xFFFE;

struct UniLanguage {
    // The three-letter Framework language code, e.g. "eng".
    std::string code;
    std::u16string printableName;
    // texts[token]: the token's text in this language; empty optionals are unused numbers.
    std::vector<std::optional<std::u16string>> texts;
};

struct UniStrings {
    // In declaration order; the first is the primary language.
    std::vector<UniLanguage> languages;
    TokenMap tokens;
};

// Null when the file has errors; each is reported with its line and column.
std::optional<UniStrings> ReadUni(const std::string& fileName, const std::string& bytes,
                                  BoardDiagnostics* diagnostics);

} // namespace boardc
