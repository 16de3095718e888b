#include "tools/boardc/VfrCursor.h"

namespace tools {

// Relies on a list that is not empty; the last token, End from the lexer, stands in for every
// position beyond it.
const VfrToken& VfrCursor::Peek(size_t ahead) const {
    size_t at = position_ + ahead;
    return at < tokens_.size() ? tokens_[at] : tokens_.back();
}

VfrToken VfrCursor::Take() {
    VfrToken token = Peek();
    // The position stops at the last token, so taking End again returns End instead of running off
    // the list.
    if (position_ + 1 < tokens_.size()) {
        position_++;
    }
    return token;
}

bool VfrCursor::IsSymbol(const char* symbol, size_t ahead) const {
    const VfrToken& token = Peek(ahead);
    return token.kind == VfrTokenKind::Symbol && token.text == symbol;
}

// Keywords are ordinary names to the lexer, compared here as whole tokens: formset does not match
// form.
bool VfrCursor::IsKeyword(const char* keyword, size_t ahead) const {
    const VfrToken& token = Peek(ahead);
    return token.kind == VfrTokenKind::Name && token.text == keyword;
}

bool VfrCursor::AcceptSymbol(const char* symbol) {
    if (!IsSymbol(symbol)) {
        return false;
    }
    Take();
    return true;
}

bool VfrCursor::AcceptKeyword(const char* keyword) {
    if (!IsKeyword(keyword)) {
        return false;
    }
    Take();
    return true;
}

void VfrCursor::Fail(const std::string& expected) const {
    throw VfrError(Peek(), "expected " + expected + " but found " + Describe(Peek()));
}

VfrToken VfrCursor::ExpectSymbol(const char* symbol) {
    if (!IsSymbol(symbol)) {
        Fail(std::string("'") + symbol + "'");
    }
    return Take();
}

VfrToken VfrCursor::ExpectKeyword(const char* keyword) {
    if (!IsKeyword(keyword)) {
        Fail(std::string("'") + keyword + "'");
    }
    return Take();
}

VfrToken VfrCursor::ExpectName(const char* what) {
    if (Peek().kind != VfrTokenKind::Name) {
        Fail(what);
    }
    return Take();
}

VfrToken VfrCursor::ExpectVarStoreName() {
    const VfrToken& name = Peek();
    if (name.kind == VfrTokenKind::Number &&
        name.text.find_first_not_of("0123456789") != std::string::npos) {
        throw VfrError(name, "a varstore name of digits is decimal; quote any other name");
    }
    if (name.kind == VfrTokenKind::Text && name.text.empty()) {
        throw VfrError(name, "a varstore name is not empty");
    }
    if (name.kind != VfrTokenKind::Name && name.kind != VfrTokenKind::Number &&
        name.kind != VfrTokenKind::Text) {
        Fail("a varstore name");
    }
    return Take();
}

uint64_t VfrCursor::ExpectNumber(uint64_t maximum, const char* what) {
    if (Peek().kind != VfrTokenKind::Number) {
        Fail(what);
    }
    // Tested before Take so that the message points at the number itself; with maximum 0xFF, 255
    // passes and 256 throws.
    if (Peek().number > maximum) {
        throw VfrError(Peek(), std::string(what) + " " + Peek().text + " is above " +
                                   std::to_string(maximum));
    }
    return Take().number;
}

EFI_GUID VfrCursor::ExpectGuid() {
    EFI_GUID guid = {};
    ExpectSymbol("{");
    guid.Data1 = static_cast<UINT32>(ExpectNumber(0xFFFFFFFF, "a 32-bit GUID part"));
    ExpectSymbol(",");
    guid.Data2 = static_cast<UINT16>(ExpectNumber(0xFFFF, "a 16-bit GUID part"));
    ExpectSymbol(",");
    guid.Data3 = static_cast<UINT16>(ExpectNumber(0xFFFF, "a 16-bit GUID part"));
    ExpectSymbol(",");
    ExpectSymbol("{");
    for (size_t i = 0; i < sizeof guid.Data4; i++) {
        if (i > 0) {
            ExpectSymbol(",");
        }
        guid.Data4[i] = static_cast<UINT8>(ExpectNumber(0xFF, "a GUID byte"));
    }
    ExpectSymbol("}");
    ExpectSymbol("}");
    return guid;
}

} // namespace tools
