/*
 * Turns UTF-16 into UTF-8 one code point at a time: Utf16ToUtf8 joins surrogate pairs and replaces
 * lone surrogates, then AppendCodePoint writes the result as one to four bytes.
 */
#include "platform/host/Utf8.h"

#include <cstdint>

namespace host {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The first byte's high bits tell how many bytes follow, and each following byte carries six bits:
// U+20AC becomes E2 82 AC.
void AppendCodePoint(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            char32_t high = unit - 0xD800;
            char32_t low = text[++i] - 0xDC00;
            // D83D DE00 gives high 0x3D and low 0x200, so the sum is 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            AppendCodePoint(out, 0x10000 + (high << 10) + low);
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendCodePoint(out, REPLACEMENT_CHARACTER);
        } else {
            AppendCodePoint(out, unit);
        }
    }
    return out;
}

} // namespace host
