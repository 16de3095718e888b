#include "sim/TerminalCodes.h"

#include <cstring>

namespace sim {

namespace {

struct Sequence {
    const char* bytes;
    uint16_t scanCode;
};

constexpr Sequence SEQUENCES[] = {{"\x1b[A", SCAN_UP},
                                  {"\x1b[B", SCAN_DOWN},
                                  {"\x1b[C", SCAN_RIGHT},
                                  {"\x1b[D", SCAN_LEFT},
                                  {"\x1b[H", SCAN_HOME},
                                  {"\x1b[F", SCAN_END},
                                  {"\x1bOH", SCAN_HOME},
                                  {"\x1bOF", SCAN_END},
                                  {"\x1b[1~", SCAN_HOME},
                                  {"\x1b[4~", SCAN_END},
                                  {"\x1b[2~", SCAN_INSERT},
                                  {"\x1b[3~", SCAN_DELETE},
                                  {"\x1b[5~", SCAN_PAGE_UP},
                                  {"\x1b[6~", SCAN_PAGE_DOWN},
                                  {"\x1bOP", SCAN_F1},
                                  {"\x1bOQ", SCAN_F2},
                                  {"\x1bOR", SCAN_F3},
                                  {"\x1bOS", SCAN_F4},
                                  {"\x1b[11~", SCAN_F1},
                                  {"\x1b[12~", SCAN_F2},
                                  {"\x1b[13~", SCAN_F3},
                                  {"\x1b[14~", SCAN_F4},
                                  {"\x1b[15~", SCAN_F5},
                                  {"\x1b[17~", SCAN_F6},
                                  {"\x1b[18~", SCAN_F7},
                                  {"\x1b[19~", SCAN_F8},
                                  {"\x1b[20~", SCAN_F9},
                                  {"\x1b[21~", SCAN_F10},
                                  {"\x1b[23~", SCAN_F11},
                                  {"\x1b[24~", SCAN_F12},
                                  // The Linux console's F1 to F5.
                                  {"\x1b[[A", SCAN_F1},
                                  {"\x1b[[B", SCAN_F2},
                                  {"\x1b[[C", SCAN_F3},
                                  {"\x1b[[D", SCAN_F4},
                                  {"\x1b[[E", SCAN_F5}};

// The longest sequence above; a pending ESC run longer than this is no sequence we know.
constexpr size_t LONGEST_SEQUENCE = 5;

EFI_INPUT_KEY PlainKey(unsigned char byte) {
    if (byte == '\n' || byte == '\r') {
        return {0, u'\r'};
    }
    if (byte == 0x7F) {
        return {0, u'\b'};
    }
    return {0, static_cast<char16_t>(byte)};
}

// The character of the UTF-8 sequence at the front, its length in *length: 0 while a sequence
// is cut short (unless `final`); a byte that starts no sequence, or a character beyond UTF-16's
// basic plane, which no console key carries, is dropped as a key of character 0.
EFI_INPUT_KEY Utf8Key(const std::string& pending, bool final, size_t* length) {
    auto lead = static_cast<unsigned char>(pending[0]);
    size_t size = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    uint32_t code = size == 1 ? 0 : lead & (0x7F >> size);
    for (size_t i = 1; i < size && i < pending.size(); i++) {
        auto next = static_cast<unsigned char>(pending[i]);
        if ((next & 0xC0) != 0x80) {
            *length = i;
            return {0, 0};
        }
        code = code << 6 | (next & 0x3F);
    }
    if (pending.size() < size) {
        *length = final ? pending.size() : 0;
        return {0, 0};
    }
    *length = size;
    bool shortest = code >= (size == 2 ? 0x80u : size == 3 ? 0x800u : 0x10000u);
    bool usable = size > 1 && size < 4 && shortest && (code < 0xD800 || code > 0xDFFF);
    return {0, usable ? static_cast<char16_t>(code) : u'\0'};
}

// The key of the escape sequence at the front, its length in *length; 0 when `pending` is only
// the beginning of one, and an Escape of length 1 when it starts no sequence we know.
EFI_INPUT_KEY EscapeKey(const std::string& pending, bool final, size_t* length) {
    bool prefix = false;
    for (const Sequence& sequence : SEQUENCES) {
        size_t size = std::strlen(sequence.bytes);
        if (pending.compare(0, size, sequence.bytes) == 0) {
            *length = size;
            return {sequence.scanCode, 0};
        }
        prefix |= pending.size() < size &&
                  std::string(sequence.bytes).compare(0, pending.size(), pending) == 0;
    }
    *length = prefix && !final && pending.size() < LONGEST_SEQUENCE ? 0 : 1;
    return {SCAN_ESC, 0};
}

} // namespace

std::vector<EFI_INPUT_KEY> DecodeTerminalInput(std::string* pending, bool final) {
    std::vector<EFI_INPUT_KEY> keys;
    while (!pending->empty()) {
        auto lead = static_cast<unsigned char>((*pending)[0]);
        if (lead >= 0x80) {
            size_t length = 0;
            EFI_INPUT_KEY key = Utf8Key(*pending, final, &length);
            if (length == 0) {
                break;
            }
            if (key.UnicodeChar != 0) {
                keys.push_back(key);
            }
            pending->erase(0, length);
            continue;
        }
        if (lead != 0x1b) {
            keys.push_back(PlainKey(lead));
            pending->erase(0, 1);
            continue;
        }
        size_t length = 0;
        EFI_INPUT_KEY key = EscapeKey(*pending, final, &length);
        if (length == 0) {
            break;
        }
        keys.push_back(key);
        pending->erase(0, length);
    }
    return keys;
}

std::string AnsiAttribute(uint8_t attribute) {
    // UEFI colour numbers in the order black, blue, green, cyan, red, magenta, brown, grey;
    // ANSI numbers them black, red, green, yellow, blue, magenta, cyan, white.
    constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int foreground = attribute & 0x7;
    bool bright = (attribute & 0x8) != 0;
    int background = (attribute >> 4) & 0x7;
    return "\x1b[0;" + std::to_string((bright ? 90 : 30) + ANSI[foreground]) + ";" +
           std::to_string(40 + ANSI[background]) + "m";
}

} // namespace sim
