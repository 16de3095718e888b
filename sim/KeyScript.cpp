/*
 * Parses a key script into the list of timed keys, and names keys for the log. ParseKeyScript
 * splits the text into lines and words and feeds them to one Builder, which carries the pending
 * delay and the brace state from word to word and across lines. The first failure leaves its text
 * in the builder's message and ends the parse with the line number. Trailing waits are turned into
 * a last entry only once all braces are known to be closed.
 */
#include "sim/KeyScript.h"

#include "efi/SimpleTextInput.h"
#include "sim/Tokens.h"

namespace sim {

namespace {

// A table entry sets either the scan code or the character and leaves the other zero. AddNamed
// searches by name and KeyName by the pair of codes, so both must stay unique.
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

// A wait is at most an hour, and the waits before one key at most a day: a boot does not last
// longer, and the sums cannot overflow.
constexpr uint64_t MAX_WAIT = 3600 * SECOND;
constexpr uint64_t MAX_DELAY = 24 * 3600 * SECOND;

struct Builder {
    std::vector<ScriptKey> keys;
    // What the next key waits for after the delivery of the one before it.
    uint64_t delay = 0;
    // Inside braces, and whether the braces hold a key yet.
    bool inGroup = false;
    // Tells the first key in braces, which carries the delay, from those that arrive with it.
    bool groupHasKey = false;
    std::string message;

    bool Fail(std::string text) {
        message = std::move(text);
        return false;
    }

    bool Add(uint16_t scanCode, char16_t character, std::string name) {
        if (keys.size() >= MAX_SCRIPT_KEYS) {
            return Fail("the script has more than " + std::to_string(MAX_SCRIPT_KEYS) + " keys");
        }
        // For `F2 { Down Up }`, F2 has a delay of 0, Down comes KEY_GAP after it, and Up has 0
        // with withPrevious set.
        bool together = inGroup && groupHasKey;
        keys.push_back(
            {together ? 0 : delay, together, false, scanCode, character, std::move(name)});
        groupHasKey = inGroup;
        // Later waits add to this gap, so `F2 wait 2s F3` presses F3 2.1 s after F2 was delivered.
        // Before the first key there is no gap, only the waits.
        delay = KEY_GAP;
        return true;
    }

    // Waits after the last key keep the script going that long; the key gap alone is no wait.
    void AddTrailingWait() {
        // After `F2 wait 2s` the delay of 2.1 s exceeds the gap and becomes a pause entry; after a
        // plain `F2` it equals the gap and nothing is added. With no keys at all, any wait counts.
        if (delay > (keys.empty() ? 0 : KEY_GAP)) {
            keys.push_back({delay, false, true, 0, 0, ""});
        }
    }

    bool AddText(const std::string& text) {
        std::optional<std::u16string> units = ToUtf16(text);
        if (!units) {
            return Fail("the text is not UTF-8");
        }
        // One key is made per UTF-16 unit, so a character outside the basic plane becomes two
        // keys. An empty text adds none.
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
        return Fail("unknown key \"" + word + "\"");
    }

    // A null word means the line ended after "wait"; it gets the same message as a time that does
    // not parse.
    bool AddWait(const std::string* word) {
        std::optional<uint64_t> wait =
            word != nullptr ? ParseDuration(*word, MAX_WAIT) : std::nullopt;
        if (!wait) {
            return Fail("wait takes a time such as 2s or 500ms, at most an hour");
        }
        if (inGroup) {
            return Fail("a wait inside braces: the keys in braces arrive at one instant");
        }
        if (delay + *wait > MAX_DELAY) {
            return Fail("the waits before a key add up to more than a day");
        }
        delay += *wait;
        return true;
    }

    bool Brace(bool open) {
        // One comparison catches both mistakes: opening while already inside braces, and closing
        // while outside them.
        if (open == inGroup) {
            return Fail(open ? "braces inside braces" : "a closing brace without an opening one");
        }
        inGroup = open;
        groupHasKey = false;
        return true;
    }

    bool AddWord(const std::vector<Word>& words, size_t* i) {
        const Word& word = words[*i];
        // Checked first, so that quoted "wait" or "{" is typed as text and not taken as a command.
        if (word.quoted) {
            return AddText(word.text);
        }
        if (word.text == "{" || word.text == "}") {
            return Brace(word.text == "{");
        }
        if (word.text == "wait") {
            *i += 1;
            // The index now stands on the time, so the loop in AddLine goes on after it. The time
            // has to be on the same line as "wait".
            return AddWait(*i < words.size() ? &words[*i].text : nullptr);
        }
        return AddNamed(word.text);
    }

    bool AddLine(const std::vector<Word>& words) {
        for (size_t i = 0; i < words.size(); i++) {
            if (!AddWord(words, &i)) {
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
    int lines = 0;
    // A newline at the end does not start another line: for "F2\n" the next start is 3, the size
    // of the text, and the loop ends.
    for (int line = 1; start < text.size(); line++) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::optional<std::vector<Word>> words =
            SplitLine(std::string_view(text).substr(start, end - start), &builder.message);
        // SplitLine and the builder write to the same message, so one branch reports either
        // failure.
        if (!words || !builder.AddLine(*words)) {
            *error = {line, builder.message};
            return std::nullopt;
        }
        start = end + 1;
        lines = line;
    }
    // Checked only after the last line, because braces may span lines. The error names the last
    // line, not the one with the opening brace.
    if (builder.inGroup) {
        *error = {lines, "an opening brace without a closing one"};
        return std::nullopt;
    }
    builder.AddTrailingWait();
    return builder.keys;
}

std::string KeyName(uint16_t scanCode, char16_t character) {
    for (const NamedKey& key : NAMED_KEYS) {
        if (key.scanCode == scanCode && key.character == character) {
            return key.name;
        }
    }
    // Covers printable ASCII without the space, which the table above has already named. Anything
    // else gets its numbers: é typed as text becomes "key(0,233)".
    if (scanCode == 0 && character >= 0x21 && character < 0x7F) {
        return std::string(1, static_cast<char>(character));
    }
    return "key(" + std::to_string(scanCode) + "," + std::to_string(character) + ")";
}

} // namespace sim
