// The tokens of a VFR form file: names, numbers and punctuation, each with the line and column
// it starts at so that every error can point at the text that caused it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// A Text is a "quoted" text; its token text is what stands between the quotes, with \" and
// \\ read as " and \.
enum class VfrTokenKind { Name, Number, Symbol, Text, End };

struct VfrToken {
    VfrTokenKind kind = VfrTokenKind::End;
    std::string text;
    uint64_t number = 0;
    uint32_t line = 1;
    uint32_t column = 1;
};

// A compile error at a place in the file; CompileVfr turns it into a diagnostic.
struct VfrError : std::runtime_error {
    VfrError(uint32_t errorLine, uint32_t errorColumn, const std::string& message)
        : std::runtime_error(message), line(errorLine), column(errorColumn) {}
    VfrError(const VfrToken& at, const std::string& message)
        : VfrError(at.line, at.column, message) {}
    uint32_t line;
    uint32_t column;
};

// The whole text as tokens, ending with one End token. Throws VfrError on a character that
// starts no token, a number beyond 64 bits, a comment left open or a text not closed on its
// line.
std::vector<VfrToken> LexVfr(const std::string& text);

// How a token reads in a message: its text, or "end of file".
std::string Describe(const VfrToken& token);

} // namespace tools
