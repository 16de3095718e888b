#include "tools/boardc/VfrLexer.h"

#include <cstdio>

namespace tools {

namespace {

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

class Lexer {
public:
    explicit Lexer(const std::string& text) : text_(text) {}

    std::vector<VfrToken> Run() {
        std::vector<VfrToken> tokens;
        for (SkipSpace(); position_ < text_.size(); SkipSpace()) {
            tokens.push_back(Next());
        }
        tokens.push_back(Start(VfrTokenKind::End));
        return tokens;
    }

private:
    // Beyond the end it gives '\0', which matches no token or space, so lookahead needs no bounds
    // test.
    char Peek(size_t ahead = 0) const {
        return position_ + ahead < text_.size() ? text_[position_ + ahead] : '\0';
    }

    void Advance() {
        if (text_[position_] == '\n') {
            line_++;
            column_ = 1;
        } else {
            column_++;
        }
        position_++;
    }

    VfrToken Start(VfrTokenKind kind) const {
        VfrToken token;
        token.kind = kind;
        token.line = line_;
        token.column = column_;
        return token;
    }

    void SkipSpace() {
        while (position_ < text_.size()) {
            char c = Peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                Advance();
            } else if (c == '/' && Peek(1) == '/') {
                while (position_ < text_.size() && Peek() != '\n') {
                    Advance();
                }
            } else if (c == '/' && Peek(1) == '*') {
                SkipBlockComment();
            } else {
                return;
            }
        }
    }

    void SkipBlockComment() {
        VfrToken start = Start(VfrTokenKind::End);
        // Both opening characters are passed first, so their star cannot also serve as the start
        // of the closing pair.
        Advance();
        Advance();
        while (!(Peek() == '*' && Peek(1) == '/')) {
            if (position_ >= text_.size()) {
                throw VfrError(start, "comment is not closed");
            }
            Advance();
        }
        Advance();
        Advance();
    }

    VfrToken Next() {
        char c = Peek();
        if (IsNameStart(c)) {
            return Name();
        }
        if (IsDigit(c)) {
            return Number();
        }
        if (c == '"') {
            return Text();
        }
        return Symbol();
    }

    VfrToken Name() {
        VfrToken token = Start(VfrTokenKind::Name);
        while (IsNameStart(Peek()) || IsDigit(Peek())) {
            token.text += Peek();
            Advance();
        }
        return token;
    }

    VfrToken Text() {
        VfrToken token = Start(VfrTokenKind::Text);
        Advance();
        while (Peek() != '"') {
            if (position_ >= text_.size() || Peek() == '\n') {
                throw VfrError(token, "text is not closed on its line");
            }
            if (Peek() == '\\' && (Peek(1) == '"' || Peek(1) == '\\')) {
                Advance();
            }
            token.text += Peek();
            Advance();
        }
        Advance();
        return token;
    }

    VfrToken Number() {
        VfrToken token = Start(VfrTokenKind::Number);
        unsigned base = 10;
        if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            base = 16;
            token.text = text_.substr(position_, 2);
            Advance();
            Advance();
        }
        bool any = false;
        for (int digit = HexValue(Peek()); digit >= 0 && unsigned(digit) < base;
             digit = HexValue(Peek())) {
            AddDigit(token, base, unsigned(digit));
            any = true;
        }
        // Rejects 0x without digits and digits run into letters, such as 12a: the a has value 10,
        // which ends the decimal loop and is still there.
        if (!any || IsNameStart(Peek())) {
            throw VfrError(token, "malformed number");
        }
        return token;
    }

    void AddDigit(VfrToken& token, unsigned base, unsigned digit) {
        // Tested before multiplying, which would wrap. In base 10 the number 1844674407370955161
        // takes a further 5, giving UINT64_MAX exactly, but a 6 makes the quotient one smaller and
        // throws.
        if (token.number > (UINT64_MAX - digit) / base) {
            throw VfrError(token, "number does not fit 64 bits");
        }
        token.number = token.number * base + digit;
        token.text += Peek();
        Advance();
    }

    VfrToken Symbol() {
        VfrToken token = Start(VfrTokenKind::Symbol);
        char c = Peek();
        // Comes before the single characters, or == would be read as two = tokens.
        if (c == '=' && Peek(1) == '=') {
            token.text = "==";
            Advance();
            Advance();
            return token;
        }
        static const std::string symbols = "=,;{}[]().|";
        if (symbols.find(c) == std::string::npos) {
            throw VfrError(token, "unexpected character " + Printable(c));
        }
        token.text = std::string(1, c);
        Advance();
        return token;
    }

    static std::string Printable(char c) {
        if (c > ' ' && c < 0x7F) {
            return std::string("'") + c + "'";
        }
        char hex[8];
        // Without the cast to unsigned char, a negative char would widen to eight hex digits: byte
        // 0xC3 would become 0xFFFFFFC3 and be cut off by the buffer.
        std::snprintf(hex, sizeof hex, "0x%02X", unsigned(static_cast<unsigned char>(c)));
        return hex;
    }

    const std::string& text_;
    size_t position_ = 0;
    uint32_t line_ = 1;
    uint32_t column_ = 1;
};

} // namespace

std::vector<VfrToken> LexVfr(const std::string& text) {
    return Lexer(text).Run();
}

std::string Describe(const VfrToken& token) {
    if (token.kind == VfrTokenKind::End) {
        return "end of file";
    }
    if (token.kind == VfrTokenKind::Text) {
        return "\"" + token.text + "\"";
    }
    return "'" + token.text + "'";
}

} // namespace tools
