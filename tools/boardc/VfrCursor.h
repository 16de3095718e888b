// Reading position in the token list of a form file, with the expect/accept steps every part of
// the parser shares. Every failed expectation throws a VfrError at the token it met.
#pragma once

#include "efi/Guid.h"
#include "tools/boardc/VfrLexer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tools {

class VfrCursor {
public:
    explicit VfrCursor(std::vector<VfrToken> tokens) : tokens_(std::move(tokens)) {}

    // Looking past the End token keeps returning it.
    const VfrToken& Peek(size_t ahead = 0) const;
    VfrToken Take();

    bool IsSymbol(const char* symbol, size_t ahead = 0) const;
    bool IsKeyword(const char* keyword, size_t ahead = 0) const;
    bool AcceptSymbol(const char* symbol);
    bool AcceptKeyword(const char* keyword);

    VfrToken ExpectSymbol(const char* symbol);
    VfrToken ExpectKeyword(const char* keyword);
    // A name; what says what kind of name the message asks for.
    VfrToken ExpectName(const char* what);
    // A varstore's name: a name, decimal digits (Framework boards name variables by the decimal
    // text of an id) or a "quoted" text; the token's text is the name.
    VfrToken ExpectVarStoreName();
    // A number from 0 to maximum; what names it in the message.
    uint64_t ExpectNumber(uint64_t maximum, const char* what);
    // { 0x12345678, 0x1234, 0x1234, { 0x12, ... eight bytes } }
    EFI_GUID ExpectGuid();

    [[noreturn]] void Fail(const std::string& expected) const;

private:
    std::vector<VfrToken> tokens_;
    size_t position_ = 0;
};

} // namespace tools
