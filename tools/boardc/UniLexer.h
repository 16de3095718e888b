// Splits a UNI file into directives (#langdef, #string, ...), names, numbers and string
// literals with their escapes resolved, each with the line and column it starts at.
#pragma once

#include "tools/boardc/BoardDiagnostics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardc {

enum class UniTokenKind { DIRECTIVE, NAME, NUMBER, LITERAL };

struct UniToken {
    UniTokenKind kind;
    // The directive without '#', the name, or the number as written.
    std::string text;
    std::u16string literal;
    uint32_t number = 0;
    int line = 0;
    int column = 0;
};

std::optional<std::vector<UniToken>> LexUni(const std::string& fileName, const std::u32string& text,
                                            BoardDiagnostics* diagnostics);

} // namespace boardc
