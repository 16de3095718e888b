// The key script of a headless run: key names, text and waits, in virtual time.
//   F1 .. F12, Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, Escape,
//   Enter, Tab, Backspace, Space      one key each
//   "text"                              one key per character
//   wait 2s | wait 500ms                the next key comes that much later
// Words may share a line or take a line each; '#' starts a comment. Keys follow each other at
// KEY_GAP, the pace of a person typing, so that input that drops type-ahead sees each of them.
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
    // Since the start of the boot.
    uint64_t at = 0;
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
