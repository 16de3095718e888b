// The key-script language of headless runs: names, text, waits, and bad scripts.
#include "sim/KeyScript.h"

#include "efi/SimpleTextInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds scripts to sim::ParseKeyScript and checks what comes back: a vector of sim::ScriptKey, or
// an empty optional with sim::KeyScriptError filled in. A key carries the delay that goes before
// it, and one pressed together with others is marked withPrevious. A wait that no key follows
// becomes an entry of its own, marked pause. The later tests go through refusals for syntax and
// size, and then cut a valid script at every length.
TEST(KeyScriptTest, KeysTextAndWaitsGetTheirDelays) {
    sim::KeyScriptError error;
    std::optional<std::vector<sim::ScriptKey>> keys = sim::ParseKeyScript(
        "wait 2s F2   # setup\nwait 500ms \"ab\" Enter { Down \"x\" Up } Escape\n", &error);
    ASSERT_TRUE(keys.has_value()) << error.message;
    struct Expected {
        uint64_t after;
        bool withPrevious;
        // A key is told by its scan code or by its character, with the other field 0; Enter counts
        // as the character \r.
        uint16_t scanCode;
        char16_t character;
        const char* name;
    };
    const uint64_t GAP = sim::KEY_GAP;
    // The gap is added only after an earlier key: F2 comes first and waits exactly 2 s, while "a"
    // waits the gap plus 500 ms. In braces the first key, Down, takes the gap, and x and Up follow
    // with delay 0.
    const Expected EXPECTED[] = {{2 * sim::SECOND, false, SCAN_F2, 0, "F2"},
                                 {GAP + 500 * sim::MILLISECOND, false, 0, u'a', "a"},
                                 {GAP, false, 0, u'b', "b"},
                                 {GAP, false, 0, u'\r', "Enter"},
                                 {GAP, false, SCAN_DOWN, 0, "Down"},
                                 {0, true, 0, u'x', "x"},
                                 {0, true, SCAN_UP, 0, "Up"},
                                 {GAP, false, SCAN_ESC, 0, "Escape"}};
    // A wrong count must stop the test here, because the loop indexes the parsed keys by the
    // expected count.
    ASSERT_EQ(keys->size(), std::size(EXPECTED));
    for (size_t i = 0; i < std::size(EXPECTED); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*keys)[i].after, EXPECTED[i].after);
        EXPECT_EQ((*keys)[i].withPrevious, EXPECTED[i].withPrevious);
        EXPECT_EQ((*keys)[i].scanCode, EXPECTED[i].scanCode);
        EXPECT_EQ((*keys)[i].character, EXPECTED[i].character);
        EXPECT_EQ((*keys)[i].name, EXPECTED[i].name);
    }
}

TEST(KeyScriptTest, WaitsAtTheEndKeepTheScriptGoing) {
    struct Case {
        const char* script;
        size_t keys;
        uint64_t pause;
    };
    // Waits in a row add up to one pause entry: 1 s and 500 ms give 1500 ms, with no gap because
    // no key came before. An empty script is valid and gives no entries.
    const Case CASES[] = {{"F2", 1, 0},
                          {"F2 wait 2s", 2, sim::KEY_GAP + 2 * sim::SECOND},
                          {"wait 1s wait 500ms", 1, 1500 * sim::MILLISECOND},
                          {"{ Down Up } wait 1s # done", 3, sim::KEY_GAP + sim::SECOND},
                          {"", 0, 0}};
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.script);
        sim::KeyScriptError error;
        std::optional<std::vector<sim::ScriptKey>> keys = sim::ParseKeyScript(row.script, &error);
        ASSERT_TRUE(keys.has_value()) << error.message;
        ASSERT_EQ(keys->size(), row.keys);
        bool paused = row.pause != 0;
        // The empty script gives an empty vector, on which back() would be undefined, so emptiness
        // is tested first.
        EXPECT_EQ(!keys->empty() && keys->back().pause, paused);
        if (paused) {
            EXPECT_EQ(keys->back().after, row.pause);
        }
    }
}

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
    const Case CASES[] = {{"F2\nF13", 2, "unknown key"},
                          {"wait", 1, "wait takes"},
                          {"wait 2", 1, "wait takes"},
                          {"wait 2h", 1, "wait takes"},
                          {"wait 3601s", 1, "wait takes"},
                          {"wait -1s", 1, "wait takes"},
                          {"\n\n\"open", 3, "not closed"},
                          {"\"\xC3\"", 1, "not UTF-8"},
                          {"f2", 1, "unknown key"},
                          {"{ Down", 1, "without a closing"},
                          {"Up\n}", 2, "without an opening"},
                          {"{ { Down } }", 1, "inside braces"},
                          {"{ Down wait 1s Up }", 1, "wait inside braces"}};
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
    std::string waits;
    for (int hour = 0; hour < 25; hour++) {
        // No single wait is at fault here: 25 waits of 3600 s make 90,000 s, and a day has 86,400
        // s.
        waits += "wait 3600s ";
    }
    EXPECT_FALSE(sim::ParseKeyScript(waits + "F2", &error).has_value());
    EXPECT_NE(error.message.find("more than a day"), std::string::npos) << error.message;
    // Quoted text gives one key per character, so these four strings ask for 12,000 keys.
    EXPECT_FALSE(sim::ParseKeyScript("\"" + std::string(3000, 'a') + "\"\n" + "\"" +
                                         std::string(3000, 'a') + "\"\n" + "\"" +
                                         std::string(3000, 'a') + "\"\n" + "\"" +
                                         std::string(3000, 'a') + "\"",
                                     &error)
                     .has_value());
    EXPECT_NE(error.message.find("more than"), std::string::npos);
    EXPECT_FALSE(sim::ParseKeyScript(std::string(5000, ' ') + "F2", &error).has_value());
    EXPECT_NE(error.message.find("longer than"), std::string::npos);
}

TEST(KeyScriptTest, TruncatedScriptsFailCleanly) {
    const std::string script = "wait 1s F2 \"setup\" wait 250ms Down Enter # done\nEscape";
    // The bound is inclusive, so the empty and the whole script are tried too. Some prefixes are
    // valid scripts and pass unchecked; a cut such as "wait 1", which has lost its unit, must
    // leave a message.
    for (size_t length = 0; length <= script.size(); length++) {
        sim::KeyScriptError error;
        if (!sim::ParseKeyScript(script.substr(0, length), &error)) {
            EXPECT_FALSE(error.message.empty()) << length;
        }
    }
}

} // namespace
