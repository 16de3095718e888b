/*
 * Cuts a line of text into words and converts single words into numbers, durations, GUIDs and
 * UTF-16. Failure is an empty optional throughout; only the splitting step also fills in a
 * message, so callers of the converters must word their own. The number parser is the base of the
 * duration parser and of the first three GUID fields. No function keeps state.
 */
#include "sim/Tokens.h"

namespace sim {

namespace {

// A carriage return counts as blank, so a line from a file with CR LF endings leaves no stray
// character on its last word.
bool IsBlank(char character) {
    return character == ' ' || character == '\t' || character == '\r';
}

// Reads the quoted word that starts at `position` (the opening quote); moves past its end.
std::optional<std::string> ReadQuoted(std::string_view line, size_t* position,
                                      std::string* message) {
    std::string text;
    for (size_t i = *position + 1; i < line.size(); i++) {
        // Only an unescaped quote gets here, because the escape branch below steps over the
        // character after a backslash. The position moves only on success.
        if (line[i] == '"') {
            *position = i + 1;
            return text;
        }
        if (line[i] != '\\') {
            text.push_back(line[i]);
            continue;
        }
        if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\')) {
            *message = "a backslash in quotes must be followed by \" or \\";
            return std::nullopt;
        }
        // Takes the escaped character and skips it in one step, so that \" adds a quote to the
        // text instead of closing it.
        text.push_back(line[++i]);
    }
    *message = "the quoted text is not closed";
    return std::nullopt;
}

int HexDigit(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

} // namespace

// A line that is empty or only a comment gives an empty list, not a failure. A bare word ends at a
// blank, '#' or a quote, so utf16:"Boot" becomes the bare word utf16: and the quoted word Boot,
// with no blank needed between them.
std::optional<std::vector<Word>> SplitLine(std::string_view line, std::string* message) {
    if (line.size() > MAX_LINE_LENGTH) {
        *message = "the line is longer than " + std::to_string(MAX_LINE_LENGTH) + " characters";
        return std::nullopt;
    }
    std::vector<Word> words;
    size_t position = 0;
    while (position < line.size()) {
        if (IsBlank(line[position])) {
            position++;
        } else if (line[position] == '#') {
            break;
        } else if (line[position] == '"') {
            std::optional<std::string> text = ReadQuoted(line, &position, message);
            if (!text) {
                return std::nullopt;
            }
            // An empty pair of quotes still makes a word. The flag lets a caller tell quoted text
            // from a keyword spelled the same way.
            words.push_back({*text, true});
        } else {
            size_t end = position;
            while (end < line.size() && !IsBlank(line[end]) && line[end] != '#' &&
                   line[end] != '"') {
                end++;
            }
            words.push_back({std::string(line.substr(position, end - position)), false});
            position = end;
        }
    }
    return words;
}

std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t maximum) {
    uint64_t base = 10;
    // The prefix needs at least one digit after it: a bare "0x" stays decimal and fails at the x.
    // A leading zero alone does not change the base, so "010" is ten.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char character : text) {
        int digit = HexDigit(character);
        // HexDigit also accepts a to f, so the comparison with the base is what refuses "1a" as a
        // decimal number. Signs and blanks give -1 and are refused too.
        if (digit < 0 || static_cast<uint64_t>(digit) >= base) {
            return std::nullopt;
        }
        if (value > (maximum - static_cast<uint64_t>(digit)) / base) {
            return std::nullopt;
        }
        value = value * base + static_cast<uint64_t>(digit);
    }
    return value;
}

std::optional<EFI_GUID> ParseGuid(std::string_view text) {
    // Positions of the dashes; everything else is a hex digit.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    // The prefix makes ParseNumber read the group as hexadecimal. A group cannot bring its own
    // prefix, since the x would fail as a digit.
    std::optional<uint64_t> data1 = ParseNumber("0x" + std::string(text.substr(0, 8)), 0xFFFFFFFF);
    std::optional<uint64_t> data2 = ParseNumber("0x" + std::string(text.substr(9, 4)), 0xFFFF);
    std::optional<uint64_t> data3 = ParseNumber("0x" + std::string(text.substr(14, 4)), 0xFFFF);
    std::string tail = std::string(text.substr(19, 4)) + std::string(text.substr(24, 12));
    if (!data1 || !data2 || !data3) {
        return std::nullopt;
    }
    EFI_GUID guid{
        static_cast<UINT32>(*data1), static_cast<UINT16>(*data2), static_cast<UINT16>(*data3), {}};
    // The last two groups are bytes in the order they are written, not numbers: a fourth group of
    // A1B2 gives Data4[0] = 0xA1 and Data4[1] = 0xB2.
    for (size_t i = 0; i < 8; i++) {
        int high = HexDigit(tail[2 * i]);
        int low = HexDigit(tail[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        guid.Data4[i] = static_cast<UINT8>(high * 16 + low);
    }
    return guid;
}

std::optional<std::u16string> ToUtf16(std::string_view text) {
    std::u16string result;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<uint8_t>(text[i]);
        size_t length = lead < 0x80         ? 1
                        : (lead >> 5) == 6  ? 2
                        : (lead >> 4) == 14 ? 3
                        : (lead >> 3) == 30 ? 4
                                            : 0;
        // Length 0 is a byte that cannot start a sequence. The second test refuses a sequence cut
        // off by the end of the text before its bytes are read.
        if (length == 0 || i + length > text.size()) {
            return std::nullopt;
        }
        // The mask keeps the lead byte's payload bits. For E2 82 AC that is 2, and six bits from
        // each following byte make 0x20AC.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; k++) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next >> 6) != 2) {
                return std::nullopt;
            }
            code = (code << 6) | (next & 0x3F);
        }
        i += length;
        if (code > 0x10FFFF) {
            return std::nullopt;
        }
        if (code >= 0x10000) {
            // Characters beyond 0xFFFF take a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // which gives 0xD83D and 0xDE00.
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
    }
    return result;
}

std::optional<uint64_t> ParseDuration(std::string_view text, uint64_t maximum) {
    constexpr uint64_t MILLISECOND_UNITS = 10000;
    uint64_t unit = 0;
    std::string_view number;
    // "ms" has to be tried before "s", which it also ends in; otherwise "500ms" would leave "500m"
    // as the number. "500ms" gives 500 * 10000 = 5000000 units, "2s" gives 20000000.
    if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
        unit = MILLISECOND_UNITS;
        number = text.substr(0, text.size() - 2);
    } else if (text.size() > 1 && text.back() == 's') {
        unit = 1000 * MILLISECOND_UNITS;
        number = text.substr(0, text.size() - 1);
    } else {
        return std::nullopt;
    }
    std::optional<uint64_t> value = ParseNumber(number, maximum / unit);
    return value ? std::optional<uint64_t>(*value * unit) : std::nullopt;
}

} // namespace sim
