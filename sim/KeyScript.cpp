/*
 * Turns a key script into timed key presses, and key codes back into script words. ParseKeyScript
 * feeds the text line by line to one Builder, which keeps a running time: each key is stamped with
 * it and moves it on by KEY_GAP, and each wait adds to it. The first bad line ends the parse with
 * its number and the Builder's message. NAMED_KEYS serves both directions, so a name the script
 * accepts is also the name KeyName gives.
 */
#include "sim/KeyScript.h"

#include "efi/SimpleTextInput.h"
#include "sim/Tokens.h"

namespace sim {

namespace {

// A key is identified by the pair: function and movement keys have a scan code and character 0,
// while Enter, Tab, Backspace and Space have scan code 0 and a character.
struct NamedKey {
    const char* name;
    uint16_t scanCode;
    char16_t character;
};

constexpr NamedKey NAMED_KEYS[] = {{"F1", SCAN_F1, 0},          {"F2", SCAN_F2, 0},
                                   {"F3", SCAN_F3, 0},          {"F4", SCAN_F4, 0},
                                   {"F5", SCAN_F5, 0},          {"F6", SCAN_F6, 0},
                                   {"F7", SCAN_F7, 0},          {"F8", SCAN_F8, 0},
                                   {"F9", SCAN_F9, 0},          {"F10", SCAN_F10, 0},
                                   {"F11", SCAN_F11, 0},        {"F12", SCAN_F12, 0},
                                   {"Up", SCAN_UP, 0},          {"Down", SCAN_DOWN, 0},
                                   {"Left", SCAN_LEFT, 0},      {"Right", SCAN_RIGHT, 0},
                                   {"Home", SCAN_HOME, 0},      {"End", SCAN_END, 0},
                                   {"PageUp", SCAN_PAGE_UP, 0}, {"PageDown", SCAN_PAGE_DOWN, 0},
                                   {"Insert", SCAN_INSERT, 0},  {"Delete", SCAN_DELETE, 0},
                                   {"Escape", SCAN_ESC, 0},     {"Enter", 0, u'\r'},
                                   {"Tab", 0, u'\t'},           {"Backspace", 0, u'\b'},
                                   {"Space", 0, u' '}};

// A wait is at most an hour: a boot does not last longer, and the sum cannot overflow.
constexpr uint64_t MAX_WAIT = 3600 * SECOND;

std::optional<uint64_t> Duration(const std::string& text) {
    uint64_t unit = 0;
    std::string number;
    // "ms" must be tried first, because "500ms" also ends in 's'.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        unit = MILLISECOND;
        number = text.substr(0, text.size() - 2);
    } else if (text.size() > 1 && text.back() == 's') {
        unit = SECOND;
        number = text.substr(0, text.size() - 1);
    } else {
        return std::nullopt;
    }
    // The limit is divided by the unit, 3600 for seconds and 3600000 for milliseconds, so the
    // product stays within MAX_WAIT. "500ms" gives 500 * 10000 = 5000000 units of 100 ns.
    std::optional<uint64_t> value = ParseNumber(number, MAX_WAIT / unit);
    return value ? std::optional<uint64_t>(*value * unit) : std::nullopt;
}

// One Builder serves the whole script, so times run on across lines. "F2 wait 2s Enter" puts F2 at
// 0 and Enter at 1000000 + 20000000 = 21000000, which is 2.1 s: the wait comes on top of KEY_GAP.
struct Builder {
    std::vector<ScriptKey> keys;
    uint64_t time = 0;
    std::string message;

    bool Add(uint16_t scanCode, char16_t character, std::string name) {
        if (keys.size() >= MAX_SCRIPT_KEYS) {
            message = "the script has more than " + std::to_string(MAX_SCRIPT_KEYS) + " keys";
            return false;
        }
        keys.push_back({time, scanCode, character, std::move(name)});
        time += KEY_GAP;
        return true;
    }

    bool AddText(const std::string& text) {
        std::optional<std::u16string> units = ToUtf16(text);
        if (!units) {
            message = "the text is not UTF-8";
            return false;
        }
        // One key per UTF-16 unit, so a character above U+FFFF becomes two keys.
        for (char16_t unit : *units) {
            if (!Add(0, unit, KeyName(0, unit))) {
                return false;
            }
        }
        return true;
    }

    bool AddNamed(const std::string& word) {
        for (const NamedKey& key : NAMED_KEYS) {
            if (word == key.name) {
                return Add(key.scanCode, key.character, word);
            }
        }
        message = "unknown key \"" + word + "\"";
        return false;
    }

    bool AddLine(const std::vector<Word>& words) {
        for (size_t i = 0; i < words.size(); i++) {
            // Quoting is tested first, so "wait" in quotes is typed as four letters rather than
            // read as a pause.
            if (words[i].quoted) {
                if (!AddText(words[i].text)) {
                    return false;
                }
            } else if (words[i].text == "wait") {
                // The time must stand on the same line as its wait; a wait that ends the line is
                // refused.
                std::optional<uint64_t> wait =
                    i + 1 < words.size() ? Duration(words[++i].text) : std::nullopt;
                if (!wait) {
                    message = "wait takes a time such as 2s or 500ms, at most an hour";
                    return false;
                }
                time += *wait;
            } else if (!AddNamed(words[i].text)) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

std::optional<std::vector<ScriptKey>> ParseKeyScript(const std::string& text,
                                                     KeyScriptError* error) {
    Builder builder;
    size_t start = 0;
    for (int line = 1; start < text.size(); line++) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::optional<std::vector<Word>> words =
            SplitLine(std::string_view(text).substr(start, end - start), &builder.message);
        if (!words || !builder.AddLine(*words)) {
            *error = {line, builder.message};
            return std::nullopt;
        }
        start = end + 1;
    }
    return builder.keys;
}

std::string KeyName(uint16_t scanCode, char16_t character) {
    for (const NamedKey& key : NAMED_KEYS) {
        if (key.scanCode == scanCode && key.character == character) {
            return key.name;
        }
    }
    // The range starts after the space, which the table has already named. Other characters show
    // as numbers: 0xE9 gives "key(0,233)".
    if (scanCode == 0 && character >= 0x21 && character < 0x7F) {
        return std::string(1, static_cast<char>(character));
    }
    return "key(" + std::to_string(scanCode) + "," + std::to_string(character) + ")";
}

} // namespace sim
