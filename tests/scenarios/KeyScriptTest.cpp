// The key-script language of headless runs: names, text, waits, and bad scripts.
#include "sim/KeyScript.h"

#include "efi/SimpleTextInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Follows the script's clock: a wait moves it on by its length and a key by KEY_GAP. The text
// after # is skipped up to the end of the line.
TEST(KeyScriptTest, KeysTextAndWaitsGetTheirTimes) {
    sim::KeyScriptError error;
    std::optional<std::vector<sim::ScriptKey>> keys =
        sim::ParseKeyScript("wait 2s F2   # setup\nwait 500ms \"ab\" Enter Escape\n", &error);
    ASSERT_TRUE(keys.has_value()) << error.message;
    struct Expected {
        uint64_t at;
        uint16_t scanCode;
        char16_t character;
        const char* name;
    };
    const uint64_t START = 2 * sim::SECOND;
    // F2 is pressed at 2 seconds and uses up one gap, then the 500 ms wait is added. Quoted text
    // becomes one key per character, so "b" follows one gap after "a".
    const uint64_t TEXT = START + sim::KEY_GAP + 500 * sim::MILLISECOND;
    // A key has either a scan code or a character, and the other field is 0: F2 and Escape use the
    // scan code, letters and Enter the character.
    const Expected EXPECTED[] = {{START, SCAN_F2, 0, "F2"},
                                 {TEXT, 0, u'a', "a"},
                                 {TEXT + sim::KEY_GAP, 0, u'b', "b"},
                                 {TEXT + 2 * sim::KEY_GAP, 0, u'\r', "Enter"},
                                 {TEXT + 3 * sim::KEY_GAP, SCAN_ESC, 0, "Escape"}};
    // Checked first, because the loop indexes the parsed keys by the expected ones.
    ASSERT_EQ(keys->size(), std::size(EXPECTED));
    for (size_t i = 0; i < std::size(EXPECTED); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*keys)[i].at, EXPECTED[i].at);
        EXPECT_EQ((*keys)[i].scanCode, EXPECTED[i].scanCode);
        EXPECT_EQ((*keys)[i].character, EXPECTED[i].character);
        EXPECT_EQ((*keys)[i].name, EXPECTED[i].name);
    }
}

// The list mixes keys known by scan code with keys known by character, such as Tab and Space, so
// KeyName must use both fields to find the name again.
TEST(KeyScriptTest, EveryNamedKeyReadsBackUnderItsName) {
    const char* const NAMES[] = {"F1",  "F12",    "Up",     "PageDown", "Delete",
                                 "Tab", "Escape", "Insert", "Space",    "Backspace"};
    for (const char* name : NAMES) {
        SCOPED_TRACE(name);
        sim::KeyScriptError error;
        std::optional<std::vector<sim::ScriptKey>> keys = sim::ParseKeyScript(name, &error);
        ASSERT_TRUE(keys.has_value() && keys->size() == 1) << error.message;
        EXPECT_EQ(sim::KeyName((*keys)[0].scanCode, (*keys)[0].character), name);
    }
}

TEST(KeyScriptTest, BadScriptsAreRefusedWithTheirLine) {
    struct Case {
        const char* script;
        int line;
        const char* message;
    };
    const Case CASES[] = {{"F2\nF13", 2, "unknown key"},   {"wait", 1, "wait takes"},
                          {"wait 2", 1, "wait takes"},     {"wait 2h", 1, "wait takes"},
                          {"wait 3601s", 1, "wait takes"}, {"wait -1s", 1, "wait takes"},
                          {"\n\n\"open", 3, "not closed"}, {"\"\xC3\"", 1, "not UTF-8"},
                          {"f2", 1, "unknown key"}};
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.script);
        sim::KeyScriptError error;
        EXPECT_FALSE(sim::ParseKeyScript(row.script, &error).has_value());
        EXPECT_EQ(error.line, row.line);
        EXPECT_NE(error.message.find(row.message), std::string::npos) << error.message;
    }
}

TEST(KeyScriptTest, OversizedScriptsAreRefused) {
    sim::KeyScriptError error;
    // Four strings make 12000 keys and exceed the limit on keys. They stand on separate lines so
    // that the limit on line length is not met first.
    EXPECT_FALSE(sim::ParseKeyScript("\"" + std::string(3000, 'a') + "\"\n" + "\"" +
                                         std::string(3000, 'a') + "\"\n" + "\"" +
                                         std::string(3000, 'a') + "\"\n" + "\"" +
                                         std::string(3000, 'a') + "\"",
                                     &error)
                     .has_value());
    EXPECT_NE(error.message.find("more than"), std::string::npos);
    // A single key behind 5000 spaces: here only the length of the line can be the reason.
    EXPECT_FALSE(sim::ParseKeyScript(std::string(5000, ' ') + "F2", &error).has_value());
    EXPECT_NE(error.message.find("longer than"), std::string::npos);
}

TEST(KeyScriptTest, TruncatedScriptsFailCleanly) {
    const std::string script = "wait 1s F2 \"setup\" wait 250ms Down Enter # done\nEscape";
    // Tries each prefix from the empty script to the whole one. Cuts fall inside quotes, numbers,
    // units and names; some prefixes are still valid scripts, so only a refusal is checked, and it
    // must give a message.
    for (size_t length = 0; length <= script.size(); length++) {
        sim::KeyScriptError error;
        if (!sim::ParseKeyScript(script.substr(0, length), &error)) {
            EXPECT_FALSE(error.message.empty()) << length;
        }
    }
}

} // namespace
