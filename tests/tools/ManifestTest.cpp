/*
 * Feeds manifest texts to ParseManifest and checks either the resulting Manifest or the place and
 * wording of the first error. The good text is BOARD, the one [board] section, followed by REST,
 * which holds the other section kinds. The broken texts are mostly BOARD and VARIABLE_0 with a
 * faulty piece added, so their expected line numbers depend on the length of those two strings. A
 * last test cuts the good text at each length and checks that a result and an error never come
 * together.
 */
#include "tools/boardc/Manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using boardc::BoardDiagnostics;
using boardc::Manifest;
using boardc::ParseManifest;

const std::string BOARD = R"([board]   # the board
guid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10
driver-file = 5c2b9e11-0a7d-4f3b-8e61-9d4a27c3b5e0
driver-strings = DriverStrings.uni
default-header = STR_HEADER
default-title = STR_TITLE
page-order = Main,  Exit
logo = logo.jpg
)";

// Variable 1 stands before variable 0 and the main links run against the form set order, so the
// tests can tell sorting by number from keeping file order.
const std::string REST = R"(
[formset Main]
vfr = Main.vfr
strings = Main.uni

[formset Exit]
vfr = Exit.vfr
strings = Exit.uni

[main]
link = Exit
link = Main

[action]
formset = Exit
text = STR_SAVE

[variable 1]
guid = 8BE4DF61-93CA-11D2-AA0D-00E098032B8C
name = "Lang # not a comment"
attributes = 0x3
flags = skip-write, skip-read
id = template-single

[variable 0]
varstore = Main.Setup

[list-source]
guid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A20
name = "\EFI\BOOT|\"x\""
kind = legacy-devices
flags = enter-by-kind, notify-template

[list-source]
guid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A21
name = "Six"
kind = 8

[page]
formset = Exit
form = 0x2
flags = swallow-keys
)";

// A failed parse is recorded with its diagnostics and yields an empty Manifest, so the caller runs
// on; that is why the tests assert a list's size before they index into it.
Manifest Parse(const std::string& text) {
    BoardDiagnostics diagnostics;
    std::optional<Manifest> manifest = ParseManifest("board.manifest", text, &diagnostics);
    EXPECT_TRUE(manifest.has_value()) << diagnostics.Format();
    return manifest.value_or(Manifest{});
}

TEST(ManifestTest, ReadsEverySection) {
    Manifest manifest = Parse(BOARD + REST);
    EXPECT_EQ(manifest.formSetGuid.Data1, 0x3B7A1F52u);
    EXPECT_EQ(manifest.formSetGuid.Data4[0], 0x9A);
    EXPECT_EQ(manifest.formSetGuid.Data4[7], 0x10);
    EXPECT_EQ(manifest.driverFile.Data3, 0x4F3B);
    EXPECT_EQ(manifest.driverStrings.value, "DriverStrings.uni");
    ASSERT_EQ(manifest.pageOrder.size(), 2u);
    EXPECT_EQ(manifest.pageOrder[1].value, "Exit");
    // Columns count from 1 and point at the item itself, not at the key or the space before it:
    // "page-order = " fills 13 columns, "Main," runs to 18, and two spaces put Exit at 21.
    EXPECT_EQ(manifest.pageOrder[1].place.column, 21);
    EXPECT_EQ(manifest.logo.value, "logo.jpg");
    // An optional key that is absent leaves an empty value and is no error.
    EXPECT_TRUE(manifest.smallPicture.value.empty());
    ASSERT_EQ(manifest.formSets.size(), 2u);
    EXPECT_EQ(manifest.formSets[1].vfr.value, "Exit.vfr");
    // The link key may repeat and adds an entry each time, in file order, whereas a second logo in
    // [board] is refused.
    ASSERT_EQ(manifest.mainLinks.size(), 2u);
    EXPECT_EQ(manifest.mainLinks[0].value, "Exit");
    ASSERT_EQ(manifest.pages.size(), 1u);
    EXPECT_EQ(manifest.pages[0].formId.value, 2u);
    EXPECT_EQ(manifest.pages[0].flags, 0x4u);
    EXPECT_TRUE(manifest.pages[0].header.value.empty());
    ASSERT_EQ(manifest.actions.size(), 1u);
    EXPECT_EQ(manifest.actions[0].text.value, "STR_SAVE");
}

TEST(ManifestTest, VariablesComeInNumberOrderWithTheirFields) {
    Manifest manifest = Parse(BOARD + REST);
    ASSERT_EQ(manifest.variables.size(), 2u);
    const boardc::ManifestVariable& setup = manifest.variables[0];
    // The varstore value is split at the dot: Main.Setup gives form set Main and store Setup.
    EXPECT_EQ(setup.varStoreFormSet.value, "Main");
    EXPECT_EQ(setup.varStore, "Setup");
    // Variable 0 gives no attributes, so this is the default.
    EXPECT_EQ(setup.attributes, 0x7u);
    const boardc::ManifestVariable& language = manifest.variables[1];
    // A # inside quotes belongs to the value; outside them it starts a comment, as on the first
    // line of BOARD.
    EXPECT_EQ(language.name, u"Lang # not a comment");
    EXPECT_EQ(language.attributes, 0x3u);
    // The flags of a comma-separated list are combined into one value, here skip-write and
    // skip-read.
    EXPECT_EQ(language.flags, 0x300u);
    EXPECT_EQ(language.id, 0xF00Au);
}

TEST(ManifestTest, ListSourcesTakeNamedOrNumberedKinds) {
    Manifest manifest = Parse(BOARD + REST);
    ASSERT_EQ(manifest.listSources.size(), 2u);
    // Only the backslash before a quote is dropped; the ones before EFI and BOOT stay in the name.
    EXPECT_EQ(manifest.listSources[0].name, u"\\EFI\\BOOT|\"x\"");
    EXPECT_EQ(manifest.listSources[0].kind, 7u);
    EXPECT_EQ(manifest.listSources[0].flags, 0x9u);
    EXPECT_EQ(manifest.listSources[1].kind, 8u);
    EXPECT_EQ(manifest.listSources[1].flags, 0u);
}

// A text that must be refused, with the 1-based place of its first error and a part of the
// expected message.
struct BrokenCase {
    std::string text;
    int line;
    int column;
    const char* message;
};

const std::string VARIABLE_0 = "[variable 0]\nvarstore = Main.Setup\n";

const BrokenCase BROKEN[] = {
    {"key = 1\n", 1, 1, "before any [section]"},
    {BOARD + "just words\n", 9, 1, "expected '[section]'"},
    {BOARD + "[oops\n", 9, 1, "expected '[section]'"},
    {BOARD + VARIABLE_0 + "[extra]\n", 11, 1, "unknown section [extra]"},
    {BOARD + "colour = red\n" + VARIABLE_0, 9, 1, "unknown key 'colour'"},
    {BOARD + "logo = again.jpg\n" + VARIABLE_0, 9, 1, "given twice"},
    {"[board]\nguid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10\n" + VARIABLE_0, 1, 1,
     "needs the key 'driver-file'"},
    {BOARD + "[board]\n" + VARIABLE_0, 9, 1, "[board] given twice"},
    {VARIABLE_0, 1, 1, "no [board] section"},
    {BOARD, 1, 1, "no [variable 0]"},
    {"[board]\nguid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A1\ndriver-file = "
     "5C2B9E11-0A7D-4F3B-8E61-9D4A27C3B5E0\ndriver-strings = a\ndefault-header = b\n"
     "default-title = c\npage-order = Main\n" +
         VARIABLE_0,
     2, 8, "bad GUID"},
    {"[board]\nguid = 3B7A1F52x6C1D-4E55-9A0B-2D5E8C4F7A10\ndriver-file = "
     "5C2B9E11-0A7D-4F3B-8E61-9D4A27C3B5E0\ndriver-strings = a\ndefault-header = b\n"
     "default-title = c\npage-order = Main,,Exit\n" +
         VARIABLE_0,
     2, 8, "bad GUID"},
    {BOARD + VARIABLE_0 + "[variable 2]\nvarstore = Main.Other\n", 11, 1, "variable 1 is missing"},
    {BOARD + VARIABLE_0 + "[variable 0]\nvarstore = Main.Setup\n", 11, 1, "given twice"},
    {BOARD + "[variable x]\n", 9, 1, "needs its number"},
    {BOARD + "[variable 0]\nname = \"Setup\"\n", 9, 1, "needs 'varstore' or 'guid' and 'name'"},
    {BOARD + "[variable 0]\nvarstore = Setup\n", 10, 12, "expected FORMSET.VARSTORE"},
    {BOARD + "[variable 0]\nguid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10\nname = \"Main\"\n", 9, 1,
     "must be named \"Setup\""},
    {BOARD + VARIABLE_0 + "attributes = 0x1FFFFFFFF\n", 11, 14, "bad number"},
    {BOARD + VARIABLE_0 + "attributes = 12a\n", 11, 14, "bad number"},
    {BOARD + VARIABLE_0 + "flags = skip-write, read-only\n", 11, 21, "unknown flag 'read-only'"},
    {BOARD + VARIABLE_0 +
         "[variable 1]\nguid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10\n"
         "name = \"0123456789012345678901234567890123456789\"\n",
     13, 8, "1 to 39 characters"},
    {BOARD + VARIABLE_0 +
         "[variable 1]\nguid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10\n"
         "name = unquoted\n",
     13, 8, "\"quoted\""},
    {BOARD + VARIABLE_0 +
         "[variable 1]\nguid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10\n"
         "name = \"open\n",
     13, 8, "\"quoted\""},
    {BOARD + VARIABLE_0 + "[formset]\nvfr = a\nstrings = b\n", 11, 1, "needs a name"},
    {BOARD + VARIABLE_0 + "[formset 2nd-set]\nvfr = a\nstrings = b\n", 11, 1, "needs a name"},
    {BOARD + VARIABLE_0 + "[formset A]\nvfr = a\nstrings = b\n[formset A]\nvfr = a\n", 14, 1,
     "form set 'A' given twice"},
    {BOARD + VARIABLE_0 + "[formset A B]\nvfr = a\n", 11, 1, "expected '[section]'"},
    {BOARD + VARIABLE_0 + "[main]\nlink = A\n[main]\n", 13, 1, "[main] given twice"},
    {BOARD + VARIABLE_0 + "[main]\nlink = A B\n", 12, 8, "expected a name"},
    {BOARD + VARIABLE_0 + "[action]\nformset = Exit\n", 11, 1, "needs the key 'text'"},
    {BOARD + VARIABLE_0 + "[page]\nformset = Exit\nform = 1\nflags = hidden\n", 14, 9,
     "unknown flag 'hidden'"},
    {BOARD + VARIABLE_0 + "[page]\nformset = Exit\nform = one\n", 13, 8, "bad number"},
    {BOARD + VARIABLE_0 +
         "[list-source]\nguid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10\n"
         "name = \"x\"\nkind = boot-devices\n",
     14, 8, "unknown flag 'boot-devices'"},
};

TEST(ManifestTest, BrokenInputGivesPlaceAndMessage) {
    for (const BrokenCase& broken : BROKEN) {
        SCOPED_TRACE(broken.text);
        BoardDiagnostics diagnostics;
        EXPECT_FALSE(ParseManifest("board.manifest", broken.text, &diagnostics).has_value());
        // Stops before the first error is read from an empty list. Later errors from the same text
        // are not compared.
        ASSERT_FALSE(diagnostics.Errors().empty());
        const boardc::BoardDiagnostic& error = diagnostics.Errors()[0];
        EXPECT_EQ(error.file, "board.manifest");
        EXPECT_EQ(error.line, broken.line) << error.message;
        EXPECT_EQ(error.column, broken.column) << error.message;
        EXPECT_NE(error.message.find(broken.message), std::string::npos) << error.message;
    }
}

TEST(ManifestTest, EveryCutOfAGoodManifestIsReadOrRejectedCleanly) {
    std::string text = BOARD + REST;
    for (size_t length = 0; length < text.size(); length++) {
        BoardDiagnostics diagnostics;
        std::optional<Manifest> manifest =
            ParseManifest("cut.manifest", text.substr(0, length), &diagnostics);
        // Exactly one of the two must hold: a manifest without errors, or errors without a
        // manifest. Some cuts still form a complete manifest, so the test does not say which
        // outcome a given length has.
        EXPECT_NE(manifest.has_value(), diagnostics.HasErrors()) << length;
    }
}

} // namespace
