/*
 * Turns the decoded text of a UNI file into a flat token list in one forward pass. Run skips
 * blanks and comments, LexOne picks a routine from the first character, and that routine consumes
 * one token and appends it. The position moves only in Advance, which keeps line and column in
 * step with it. The first error is reported to the diagnostics and stops the run, so the caller
 * gets either the whole list or nothing.
 */
#include "tools/boardc/UniLexer.h"

#include "tools/boardc/SourceText.h"

namespace boardc {

namespace {

bool IsNameStart(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char32_t c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// Gives -1 for a character that is no hexadecimal digit. LexNumber uses it for decimal numbers too
// and refuses digits above 9 itself.
int HexDigit(char32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

// Framework glyph-width markers inside strings.
constexpr char16_t WIDE_MARKER = 0xFFF1;
constexpr char16_t NARROW_MARKER = 0xFFF0;

class Lexer {
public:
    Lexer(const std::string& fileName, const std::u32string& text, BoardDiagnostics* diagnostics)
        : fileName(fileName), text(text), diagnostics(diagnostics) {}

    std::optional<std::vector<UniToken>> Run();

private:
    // Held by reference, like text, so both must outlive the lexer; LexUni's arguments do for the
    // length of its call.
    const std::string& fileName;
    const std::u32string& text;
    BoardDiagnostics* diagnostics;
    size_t at = 0;
    int line = 1;
    int column = 1;
    std::vector<UniToken> tokens;

    // Past the end this gives U'\0', which matches no name, digit or space character, so
    // look-ahead needs no bounds check. A NUL inside the text looks the same, which is why
    // LexLiteral asks AtEnd as well.
    char32_t Peek(size_t ahead = 0) const {
        return at + ahead < text.size() ? text[at + ahead] : U'\0';
    }
    bool AtEnd() const { return at >= text.size(); }
    void Advance(size_t count = 1);
    bool Fail(int errorLine, int errorColumn, const std::string& message);
    void SkipSpaceAndComments();
    std::string TakeName();
    bool LexOne();
    bool LexDirective(UniToken token);
    bool LexNumber(UniToken token);
    bool LexLiteral(UniToken token);
    bool LexEscape(std::u16string* out);
    bool LexUnicodeEscape(int escapeLine, int escapeColumn, std::u16string* out);
    bool StartsWith(const char* word) const;
};

// Columns count code points, so a tab or a character above the basic plane moves the column by
// one.
void Lexer::Advance(size_t count) {
    for (size_t i = 0; i < count && !AtEnd(); i++) {
        if (text[at] == U'\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
        at++;
    }
}

// The result is false in every case, so callers can report and leave in one return statement.
bool Lexer::Fail(int errorLine, int errorColumn, const std::string& message) {
    diagnostics->Error(fileName, errorLine, errorColumn, message);
    return false;
}

void Lexer::SkipSpaceAndComments() {
    while (!AtEnd()) {
        char32_t c = Peek();
        if (c == U' ' || c == U'\t' || c == U'\r' || c == U'\n') {
            Advance();
        } else if (c == U'/' && Peek(1) == U'/') {
            while (!AtEnd() && Peek() != U'\n') {
                Advance();
            }
        } else {
            return;
        }
    }
}

std::string Lexer::TakeName() {
    std::u32string name;
    while (IsNameChar(Peek())) {
        name.push_back(Peek());
        Advance();
    }
    return ToUtf8(name);
}

bool Lexer::StartsWith(const char* word) const {
    for (size_t i = 0; word[i] != '\0'; i++) {
        if (Peek(i) != static_cast<char32_t>(word[i])) {
            return false;
        }
    }
    return true;
}

bool Lexer::LexDirective(UniToken token) {
    Advance();
    if (!IsNameStart(Peek())) {
        return Fail(token.line, token.column, "'#' must start a directive such as #string");
    }
    token.kind = UniTokenKind::DIRECTIVE;
    token.text = TakeName();
    tokens.push_back(token);
    return true;
}

// TakeName takes letters as well as digits, so 12ab is refused whole instead of splitting into 12
// and ab.
bool Lexer::LexNumber(UniToken token) {
    token.kind = UniTokenKind::NUMBER;
    token.text = TakeName();
    // The length test leaves a bare 0x to the decimal branch, where the x is no digit and fails.
    bool hex = token.text.size() > 2 && (token.text[1] == 'x' || token.text[1] == 'X') &&
               token.text[0] == '0';
    uint64_t value = 0;
    for (size_t i = hex ? 2 : 0; i < token.text.size(); i++) {
        int digit = HexDigit(static_cast<unsigned char>(token.text[i]));
        if (digit < 0 || (!hex && digit > 9)) {
            return Fail(token.line, token.column, "bad number '" + token.text + "'");
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after each digit: value is at most 0xFFFFFFFF before the next step, so times 16
        // plus 15 still fits 64 bits, however many digits follow.
        if (value > UINT32_MAX) {
            return Fail(token.line, token.column, "number '" + token.text + "' is too large");
        }
    }
    token.number = static_cast<uint32_t>(value);
    tokens.push_back(token);
    return true;
}

bool Lexer::LexUnicodeEscape(int escapeLine, int escapeColumn, std::u16string* out) {
    uint32_t unit = 0;
    for (size_t i = 0; i < 4; i++) {
        int digit = HexDigit(Peek(i));
        if (digit < 0) {
            return Fail(escapeLine, escapeColumn, "\\u needs four hexadecimal digits");
        }
        unit = unit << 4 | static_cast<uint32_t>(digit);
    }
    Advance(4);
    out->push_back(static_cast<char16_t>(unit));
    return true;
}

bool Lexer::LexEscape(std::u16string* out) {
    int escapeLine = line;
    int escapeColumn = column;
    Advance();
    // The words come before the single letters because \narrow also begins with \n; tested later,
    // it would give a newline and the text arrow.
    if (StartsWith("wide")) {
        Advance(4);
        out->push_back(WIDE_MARKER);
        return true;
    }
    if (StartsWith("narrow")) {
        Advance(6);
        out->push_back(NARROW_MARKER);
        return true;
    }
    char32_t c = Peek();
    Advance();
    switch (c) {
    case U'n':
        out->push_back(u'\n');
        return true;
    case U'r':
        out->push_back(u'\r');
        return true;
    case U't':
        out->push_back(u'\t');
        return true;
    case U'\\':
    case U'"':
        out->push_back(static_cast<char16_t>(c));
        return true;
    case U'u':
        return LexUnicodeEscape(escapeLine, escapeColumn, out);
    default:
        return Fail(escapeLine, escapeColumn, "unknown escape in string literal");
    }
}

bool Lexer::LexLiteral(UniToken token) {
    token.kind = UniTokenKind::LITERAL;
    Advance();
    std::u32string plain;
    while (true) {
        char32_t c = Peek();
        // A literal ends on its own line. A backslash before the line break does not continue it,
        // since LexEscape knows no such escape.
        if (AtEnd() || c == U'\n' || c == U'\r') {
            return Fail(token.line, token.column, "unterminated string literal");
        }
        if (c == U'"') {
            Advance();
            break;
        }
        if (c != U'\\') {
            token.literal += ToUtf16(std::u32string(1, c));
            Advance();
            continue;
        }
        if (!LexEscape(&token.literal)) {
            return false;
        }
    }
    tokens.push_back(token);
    return true;
}

bool Lexer::LexOne() {
    // Line and column are taken before anything is consumed, so errors here and in the parser
    // point at the token's first character.
    UniToken token{UniTokenKind::NAME, {}, {}, 0, line, column};
    char32_t c = Peek();
    if (c == U'#') {
        return LexDirective(token);
    }
    if (c == U'"') {
        return LexLiteral(token);
    }
    if (c >= U'0' && c <= U'9') {
        return LexNumber(token);
    }
    if (IsNameStart(c)) {
        token.text = TakeName();
        tokens.push_back(token);
        return true;
    }
    return Fail(line, column, "unexpected character");
}

std::optional<std::vector<UniToken>> Lexer::Run() {
    for (SkipSpaceAndComments(); !AtEnd(); SkipSpaceAndComments()) {
        if (!LexOne()) {
            return std::nullopt;
        }
    }
    // This empties the member, so a lexer is good for one run.
    return std::move(tokens);
}

} // namespace

std::optional<std::vector<UniToken>> LexUni(const std::string& fileName, const std::u32string& text,
                                            BoardDiagnostics* diagnostics) {
    Lexer lexer(fileName, text, diagnostics);
    return lexer.Run();
}

} // namespace boardc
