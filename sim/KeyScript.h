// The key script of a headless run: key names, text and waits, in virtual time.
//   F1 .. F12, Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, Escape,
//   Enter, Tab, Backspace, Space      one key each
//   "text"                              one key per character
//   wait 2s | wait 500ms                the next key comes that much later; at the end, the
//                                       script lasts that much longer (--until idle)
//   { Down Down "ab" }                  the keys inside arrive at one instant, typed ahead
// Words may share a line or take a line each; '#' starts a comment. A key is pressed KEY_GAP
// after the one before it was delivered (the first one at the start of the boot), plus the waits
// between them, and reaches the keyboard only once the driver looks for a key and finds none: a
// person presses the next key when the screen is ready for it, so input that drops type-ahead
// sees each of them. Keys in braces are the way to type ahead on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Virtual time in 100 ns units, as the host firmware counts it.
constexpr uint64_t MILLISECOND = 10000;
constexpr uint64_t SECOND = 1000 * MILLISECOND;
constexpr uint64_t KEY_GAP = 100 * MILLISECOND;
// A script longer than this is not one a person wrote.
constexpr size_t MAX_SCRIPT_KEYS = 10000;

struct ScriptKey {
    // Since the delivery of the key before (the first key: since the start of the boot); 0 for
    // a key that arrives together with the one before it.
    uint64_t after = 0;
    bool withPrevious = false;
    // The waits at the end of a script: no key, but the script lasts until then (the last entry,
    // with no key of its own).
    bool pause = false;
    uint16_t scanCode = 0;
    char16_t character = 0;
    // The word of the script, for the boot log.
    std::string name;
};

struct KeyScriptError {
    int line = 0;
    std::string message;
};

std::optional<std::vector<ScriptKey>> ParseKeyScript(const std::string& text,
                                                     KeyScriptError* error);

// The script word that names the key ("F2", "Enter", "a"), for the boot log of keys that came
// from a terminal.
std::string KeyName(uint16_t scanCode, char16_t character);

} // namespace sim
