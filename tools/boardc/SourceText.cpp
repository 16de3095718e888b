/*
 * Converts between encoded bytes and code points, refusing malformed input. DecodeSourceText picks
 * the decoder by the byte order mark, and DecodeUtf8 or DecodeUtf16 gives a u32string free of
 * surrogates and of values above 0x10FFFF. ToUtf16 and ToUtf8 rely on that and check nothing
 * themselves. On failure a decoder sets the message and returns an empty optional; on success the
 * message is left alone.
 */
#include "tools/boardc/SourceText.h"

namespace boardc {

namespace {

constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

bool IsSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Length of the sequence a lead byte starts and the bits it carries; 0 for a bad lead byte.
int SequenceLength(unsigned char lead, char32_t* bits) {
    if (lead < 0x80) {
        *bits = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead < 0xE0) {
        *bits = lead & 0x1F;
        return 2;
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        *bits = lead & 0x0F;
        return 3;
    }
    if (lead >= 0xF0 && lead < 0xF5) {
        *bits = lead & 0x07;
        return 4;
    }
    // Refuses 80 to BF, which can only continue a sequence, C0 and C1, which would start overlong
    // forms, and F5 to FF, which lead past 0x10FFFF.
    return 0;
}

// Smallest code point each sequence length may carry; anything below is overlong.
constexpr char32_t MIN_FOR_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};

std::optional<std::u32string> DecodeUtf8(const std::string& bytes, size_t start,
                                         std::string* message) {
    std::u32string text;
    for (size_t at = start; at < bytes.size();) {
        char32_t point = 0;
        int length = SequenceLength(static_cast<unsigned char>(bytes[at]), &point);
        // Checked before the loop reads ahead, so that a sequence cut off by the end of the text
        // is refused.
        bool fits = length != 0 && bytes.size() - at >= static_cast<size_t>(length);
        for (int i = 1; fits && i < length; i++) {
            unsigned char next = static_cast<unsigned char>(bytes[at + i]);
            fits = (next & 0xC0) == 0x80;
            // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            point = point << 6 | (next & 0x3F);
        }
        // E0 80 80 fails as overlong, F4 90 80 80 as 0x110000 and ED A0 80 as the surrogate
        // 0xD800.
        if (!fits || point < MIN_FOR_LENGTH[length] || point > MAX_CODE_POINT ||
            IsSurrogate(point)) {
            *message = "invalid UTF-8 at byte " + std::to_string(at);
            return std::nullopt;
        }
        text.push_back(point);
        at += length;
    }
    return text;
}

std::optional<std::u32string> DecodeUtf16(const std::string& bytes, std::string* message) {
    if (bytes.size() % 2 != 0) {
        *message = "UTF-16 text of odd length";
        return std::nullopt;
    }
    std::u32string text;
    for (size_t at = 2; at < bytes.size(); at += 2) {
        char32_t unit =
            static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < bytes.size()) {
            char32_t low = static_cast<unsigned char>(bytes[at + 2]) |
                           static_cast<unsigned char>(bytes[at + 3]) << 8;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The step past the low unit
                // comes on top of the loop's own.
                text.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        // Reached by a high unit with no low one after it and by a low one on its own.
        if (IsSurrogate(unit)) {
            *message = "lone UTF-16 surrogate at byte " + std::to_string(at);
            return std::nullopt;
        }
        text.push_back(unit);
    }
    return text;
}

} // namespace

std::optional<std::u32string> DecodeSourceText(const std::string& bytes, std::string* message) {
    // FF cannot start UTF-8, so the mark is unambiguous. Other text is taken as UTF-8, with or
    // without its mark; empty input gives an empty text.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return DecodeUtf16(bytes, message);
    }
    bool utf8Mark = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    return DecodeUtf8(bytes, utf8Mark ? 3 : 0, message);
}

std::u16string ToUtf16(const std::u32string& text) {
    std::u16string result;
    for (char32_t point : text) {
        if (point < 0x10000) {
            result.push_back(static_cast<char16_t>(point));
            continue;
        }
        // Leaves 20 bits, ten for each unit: 0x1F600 becomes 0xF600, then D83D and DE00.
        point -= 0x10000;
        result.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
        result.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    }
    return result;
}

std::string ToUtf8(const std::u32string& text) {
    std::string result;
    for (char32_t point : text) {
        if (point < 0x80) {
            result.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            result.push_back(static_cast<char>(0xC0 | point >> 6));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            // 0x20AC gives E2 82 AC: the top 4 bits, then two groups of 6.
            result.push_back(static_cast<char>(0xE0 | point >> 12));
            result.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | point >> 18));
            result.push_back(static_cast<char>(0x80 | (point >> 12 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
    return result;
}

} // namespace boardc
