/*
 * Splits manifest text into sections and entries, and turns raw value strings into numbers, GUIDs,
 * UTF-16 texts and lists. SplitManifest goes line by line: it strips the comment, then hands the
 * line to ParseHeader or ParseEntry depending on whether it starts with '[', and an entry joins
 * the section opened last. Values stay plain strings at that stage; a caller picks the function
 * for the form it expects. Malformed input comes back as an empty optional, and SplitManifest also
 * reports the place, with lines and columns counted from 1.
 */
#include "tools/boardc/ManifestSyntax.h"

#include "tools/boardc/SourceText.h"

namespace boardc {

namespace {

// '\r' counts as a blank, so that a manifest with CRLF line ends parses the same as one with LF.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The line up to a '#' that is outside quotes, without trailing blanks.
std::string StripComment(const std::string& line) {
    bool quoted = false;
    size_t end = line.size();
    for (size_t i = 0; i < line.size(); i++) {
        // Skips the character after a backslash, so that \" does not end the quote: a = "x\"#" #
        // note keeps the first '#' and is cut at the second.
        if (quoted && line[i] == '\\') {
            i++;
        } else if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '#' && !quoted) {
            end = i;
            break;
        }
    }
    while (end > 0 && IsBlank(line[end - 1])) {
        end--;
    }
    return line.substr(0, end);
}

size_t SkipBlanks(const std::string& text, size_t at) {
    while (at < text.size() && IsBlank(text[at])) {
        at++;
    }
    return at;
}

std::optional<ManifestSection> ParseHeader(const std::string& line, size_t start, int number) {
    // StripComment has already removed trailing blanks, so ']' must be the very last character
    // here.
    if (line.back() != ']') {
        return std::nullopt;
    }
    std::string inside = line.substr(start + 1, line.size() - start - 2);
    size_t kindEnd = 0;
    while (kindEnd < inside.size() && IsKeyChar(inside[kindEnd])) {
        kindEnd++;
    }
    size_t argumentStart = SkipBlanks(inside, kindEnd);
    std::string argument = inside.substr(argumentStart);
    while (!argument.empty() && IsBlank(argument.back())) {
        argument.pop_back();
    }
    // The character that ends the kind must be a blank: [formset Main] gives kindEnd 7 and
    // argumentStart 8, while [form.set] stops at 4 with no blank between and is refused. A lone
    // [formset] passes through the empty argument.
    bool blankBetween = argumentStart > kindEnd || argument.empty();
    if (kindEnd == 0 || !blankBetween || argument.find_first_of(" \t") != std::string::npos) {
        return std::nullopt;
    }
    return ManifestSection{
        inside.substr(0, kindEnd), argument, number, static_cast<int>(start) + 1, {}};
}

std::optional<ManifestEntry> ParseEntry(const std::string& line, size_t start, int number) {
    size_t keyEnd = start;
    while (keyEnd < line.size() && IsKeyChar(line[keyEnd])) {
        keyEnd++;
    }
    size_t equals = SkipBlanks(line, keyEnd);
    if (keyEnd == start || equals >= line.size() || line[equals] != '=') {
        return std::nullopt;
    }
    // The split is at the first '='; a later one belongs to the value. For timeout = 5 keyEnd is
    // 7, equals 8 and valueStart 10, so the value column is 11. Nothing after '=' gives an empty
    // value, not a failure.
    size_t valueStart = SkipBlanks(line, equals + 1);
    return ManifestEntry{line.substr(start, keyEnd - start), line.substr(valueStart), number,
                         static_cast<int>(start) + 1, static_cast<int>(valueStart) + 1};
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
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

std::optional<uint64_t> ParseHex(const std::string& digits) {
    // Sixteen digits fill 64 bits exactly, so the shifts below cannot push a digit out.
    if (digits.empty() || digits.size() > 16) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : digits) {
        int digit = HexValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

} // namespace

std::optional<std::vector<ManifestSection>>
SplitManifest(const std::string& fileName, const std::string& text, BoardDiagnostics* diagnostics) {
    std::vector<ManifestSection> sections;
    size_t lineStart = 0;
    // The <= gives empty text, and text that ends in a newline, one last empty line, which is
    // skipped as blank. After the final line lineStart is size + 1 and the loop ends.
    for (int number = 1; lineStart <= text.size(); number++) {
        size_t lineEnd = text.find('\n', lineStart);
        lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd;
        std::string line = StripComment(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        size_t start = SkipBlanks(line, 0);
        if (start == line.size()) {
            continue;
        }
        if (line[start] == '[') {
            std::optional<ManifestSection> section = ParseHeader(line, start, number);
            if (section) {
                sections.push_back(*section);
                continue;
            }
        } else if (std::optional<ManifestEntry> entry = ParseEntry(line, start, number)) {
            if (!sections.empty()) {
                // Repeated keys and sections are kept in file order; nothing is merged or refused
                // here.
                sections.back().entries.push_back(*entry);
                continue;
            }
            diagnostics->Error(fileName, number, entry->keyColumn, "entry before any [section]");
            return std::nullopt;
        }
        diagnostics->Error(fileName, number, static_cast<int>(start) + 1,
                           "expected '[section]' or 'key = value'");
        return std::nullopt;
    }
    return sections;
}

std::optional<uint32_t> ParseManifestNumber(const std::string& value) {
    std::optional<uint64_t> parsed;
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        parsed = ParseHex(value.substr(2));
    } else if (!value.empty() && value.size() <= 10 &&
               value.find_first_not_of("0123456789") == std::string::npos) {
        // At most ten digits reach stoull, so it cannot throw for range; 4294967296 gets through
        // and is refused by the check below. Leading zeros stay decimal: 010 is 10.
        parsed = std::stoull(value);
    }
    if (!parsed || *parsed > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*parsed);
}

std::optional<EFI_GUID> ParseManifestGuid(const std::string& value) {
    // Offsets of the five groups in the 36-character form, each followed by '-' but the last.
    static constexpr size_t GROUP_STARTS[] = {0, 9, 14, 19, 24, 37};
    if (value.size() != 36) {
        return std::nullopt;
    }
    uint64_t groups[5] = {};
    for (size_t i = 0; i < 5; i++) {
        // The start 37 stands one past the end as if a last '-' followed, so the same formula
        // gives the lengths 8, 4, 4, 4 and 12.
        size_t length = GROUP_STARTS[i + 1] - GROUP_STARTS[i] - 1;
        std::optional<uint64_t> group = ParseHex(value.substr(GROUP_STARTS[i], length));
        if (!group || (i < 4 && value[GROUP_STARTS[i + 1] - 1] != '-')) {
            return std::nullopt;
        }
        groups[i] = *group;
    }
    EFI_GUID guid{static_cast<UINT32>(groups[0]),
                  static_cast<UINT16>(groups[1]),
                  static_cast<UINT16>(groups[2]),
                  {}};
    // Data4 holds the last two groups in written order, high byte first: a1b2-0123456789ab becomes
    // a1 b2 01 23 45 67 89 ab.
    guid.Data4[0] = static_cast<UINT8>(groups[3] >> 8);
    guid.Data4[1] = static_cast<UINT8>(groups[3]);
    for (int i = 0; i < 6; i++) {
        guid.Data4[2 + i] = static_cast<UINT8>(groups[4] >> (8 * (5 - i)));
    }
    return guid;
}

std::optional<std::u16string> ParseManifestText(const std::string& value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::nullopt;
    }
    std::string contents;
    for (size_t i = 1; i + 1 < value.size(); i++) {
        char c = value[i];
        if (c == '"') {
            return std::nullopt;
        }
        // Only \" and \\ are escapes, so that firmware paths keep their backslashes as written.
        bool escape =
            c == '\\' && i + 2 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\');
        if (escape) {
            c = value[++i];
        }
        contents.push_back(c);
    }
    std::string message;
    std::optional<std::u32string> decoded = DecodeSourceText(contents, &message);
    if (!decoded) {
        return std::nullopt;
    }
    return ToUtf16(*decoded);
}

std::vector<ListItem> SplitManifestList(const std::string& value, int column) {
    std::vector<ListItem> items;
    size_t start = 0;
    while (true) {
        size_t end = value.find(',', start);
        size_t itemEnd = end == std::string::npos ? value.size() : end;
        // A comma is no blank, so first never passes itemEnd. With column 5, "a,,b" gives a at 5,
        // an empty item at 7 and b at 8; an empty value gives one empty item.
        size_t first = SkipBlanks(value, start);
        size_t last = itemEnd;
        while (last > first && IsBlank(value[last - 1])) {
            last--;
        }
        items.push_back({value.substr(first, last - first), column + static_cast<int>(first)});
        if (end == std::string::npos) {
            return items;
        }
        start = end + 1;
    }
}

} // namespace boardc
