/*
 * Turns the words of a variable's description into the bytes of its data. The words are either one
 * load option, marked by its first word, or a list of KIND:VALUE items whose bytes are appended in
 * order to a single buffer. The item helpers report failure with false and may already have added
 * bytes by then; this does no harm because ParseVariableData drops the buffer and writes the
 * message.
 */
#include "sim/VariableText.h"

#include "sim/MachinePassword.h"
#include "sim/PathText.h"

namespace sim {

namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first: 0x1234 in width 2 becomes 34 12. The width must not exceed 8, as a 64-bit
// value cannot be shifted by 64.
void PutLittle(Bytes* bytes, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; i++) {
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Adds no terminator; callers that need one append it to the text.
void PutUtf16(Bytes* bytes, const std::u16string& text) {
    for (char16_t unit : text) {
        PutLittle(bytes, unit, 2);
    }
}

// Two digits make a byte, so an odd count is refused. Empty text succeeds and adds nothing.
bool PutHex(Bytes* bytes, const std::string& digits) {
    if (digits.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        std::optional<uint64_t> byte = ParseNumber("0x" + digits.substr(i, 2), 0xFF);
        if (!byte) {
            return false;
        }
        bytes->push_back(static_cast<uint8_t>(*byte));
    }
    return true;
}

bool PutNumber(Bytes* bytes, const std::string& kind, const std::string& value) {
    const std::pair<const char*, size_t> WIDTHS[] = {{"u8", 1}, {"u16", 2}, {"u32", 4}, {"u64", 8}};
    for (const auto& [name, width] : WIDTHS) {
        if (kind != name) {
            continue;
        }
        // A shift by 64 is undefined, so the widest kind has its own case; for u16 the formula
        // gives 65536 - 1 = 65535.
        uint64_t maximum = width == 8 ? UINT64_MAX : (uint64_t{1} << (8 * width)) - 1;
        std::optional<uint64_t> number = ParseNumber(value, maximum);
        if (!number) {
            return false;
        }
        PutLittle(bytes, *number, width);
        return true;
    }
    return false;
}

// "zeros" adds that many bytes, while "at" pads with zeros up to an offset from the start of the
// data: u8:1 at:4 u8:2 gives 01 00 00 00 02. An offset already passed is refused, as it would cut
// off earlier items.
bool PutSized(Bytes* bytes, const std::string& kind, const std::string& value) {
    std::optional<uint64_t> size = ParseNumber(value, MAX_VARIABLE_DATA);
    if (!size) {
        return false;
    }
    if (kind == "zeros") {
        bytes->insert(bytes->end(), *size, 0);
        return true;
    }
    if (*size < bytes->size()) {
        return false;
    }
    bytes->resize(*size, 0);
    return true;
}

// One "kind:value" item; a quoted value arrives as the word after "kind:".
bool PutItem(Bytes* bytes, const std::string& kind, const std::string& value) {
    if (kind == "hex") {
        return PutHex(bytes, value);
    }
    if (kind == "zeros" || kind == "at") {
        return PutSized(bytes, kind, value);
    }
    if (kind == "ascii") {
        // The bytes go in unchanged and without a terminator, unlike utf16 below.
        bytes->insert(bytes->end(), value.begin(), value.end());
        return true;
    }
    if (kind == "password") {
        std::optional<Bytes> field = EncodeMachinePassword(value);
        if (field) {
            bytes->insert(bytes->end(), field->begin(), field->end());
        }
        return field.has_value();
    }
    if (kind == "utf16") {
        std::optional<std::u16string> text = ToUtf16(value);
        if (!text) {
            return false;
        }
        PutUtf16(bytes, *text + u'\0');
        return true;
    }
    return PutNumber(bytes, kind, value);
}

// The result is a 4-byte attribute mask, the 2-byte length of the path, the description with its
// terminator, the path, and then the optional data, which runs to the end and gets no terminator.
std::optional<Bytes> LoadOption(const std::vector<Word>& words, std::string* message) {
    if (words.size() < 4 || words.size() > 5) {
        *message = "load-option takes ATTRIBUTES \"DESCRIPTION\" PATH [\"OPTIONAL DATA\"]";
        return std::nullopt;
    }
    std::optional<uint64_t> attributes = ParseNumber(words[1].text, 0xFFFFFFFF);
    std::optional<std::u16string> description = ToUtf16(words[2].text);
    std::optional<Bytes> path = ParseDevicePathText(words[3].text, message);
    std::optional<std::u16string> options =
        ToUtf16(words.size() == 5 ? words[4].text : std::string());
    // This test comes before the one for the path because it overwrites the message; when only the
    // path is bad, the message is left to ParseDevicePathText.
    if (!attributes || !description || !options) {
        *message = "bad load-option attributes or text";
        return std::nullopt;
    }
    if (!path) {
        return std::nullopt;
    }
    Bytes bytes;
    PutLittle(&bytes, *attributes, 4);
    PutLittle(&bytes, path->size(), 2);
    PutUtf16(&bytes, *description + u'\0');
    bytes.insert(bytes.end(), path->begin(), path->end());
    PutUtf16(&bytes, *options);
    return bytes;
}

} // namespace

std::optional<std::vector<uint8_t>> ParseVariableData(const std::vector<Word>& words,
                                                      std::string* message) {
    // Quoting the word turns the keyword off; it is then refused below like other quoted words
    // that follow no empty item.
    if (!words.empty() && words[0].text == "load-option" && !words[0].quoted) {
        return LoadOption(words, message);
    }
    Bytes bytes;
    for (size_t i = 0; i < words.size(); i++) {
        // The first colon splits the item, so a value may hold more of them: ascii:a:b has the
        // value a:b.
        size_t colon = words[i].text.find(':');
        if (words[i].quoted || colon == std::string::npos) {
            *message = "expected KIND:VALUE, found \"" + words[i].text + "\"";
            return std::nullopt;
        }
        std::string kind = words[i].text.substr(0, colon);
        std::string value = words[i].text.substr(colon + 1);
        // utf16:"text" and ascii:"text" split into "utf16:" and the quoted word.
        if (value.empty() && i + 1 < words.size() && words[i + 1].quoted) {
            // Advancing the index uses up the quoted word; otherwise the next round would refuse
            // it as an item without a kind.
            value = words[++i].text;
        }
        // The total is checked after each item, so the buffer stops growing at the first item that
        // passes the limit.
        if (!PutItem(&bytes, kind, value) || bytes.size() > MAX_VARIABLE_DATA) {
            *message = "bad data item \"" + kind + ":" + value + "\"";
            return std::nullopt;
        }
    }
    // Items can succeed without adding bytes, such as "hex:" or "zeros:0", so a list that is not
    // empty can still end here.
    if (bytes.empty()) {
        *message = "a variable needs some data";
        return std::nullopt;
    }
    return bytes;
}

} // namespace sim
