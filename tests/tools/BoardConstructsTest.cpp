// What each construct a board may write turns into: a small board compiled with one snippet of
// VFR and manifest at a time, and the IFR and setup-data records it must give checked byte by
// byte; then the snippets the compiler must refuse (or warn of), each at its file:line:column.
#include "tools/boardc/BoardCompiler.h"

#include "efi/framework/Ifr.h"
#include "forms/SetupData.h"
#include "tests/support/HostTest.h"
#include "tests/support/SetupDataBuilder.h"
#include "tools/boardc/Manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string MANIFEST = R"([board]
guid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10
driver-file = 5C2B9E11-0A7D-4F3B-8E61-9D4A27C3B5E0
driver-strings = DriverStrings.uni
default-header = STR_HEADER
default-title = STR_TITLE
page-order = Small

[formset Small]
vfr = Small.vfr
strings = Small.uni

[variable 0]
varstore = Small.Setup

[variable 1]
guid = 11111111-2222-3333-4455-66778899AABB
name = "65"
)";

// Supplies the two tokens that default-header and default-title name in the manifest's [board]
// section; the form sets draw on SMALL_STRINGS instead.
const std::string DRIVER_STRINGS = "#langdef eng \"English\"\n"
                                   "#string STR_HEADER #language eng \"Setup\"\n"
                                   "#string STR_TITLE #language eng \"Boot\"\n";

// The order of the strings matters to the byte checks: STR_HELP comes out as token 2 and STR_ON as
// token 3, so a string inserted above them would change the prompt and help bytes that the goto
// row expects.
const std::string SMALL_STRINGS = "#langdef eng \"English\"\n"
                                  "#string STR_TITLE #language eng \"Small\"\n"
                                  "#string STR_HELP #language eng \"Help\"\n"
                                  "#string STR_ON #language eng \"On\"\n";

// The form set's first form holds the snippet (@BODY@). The varstore named "65" is the
// Framework way of naming a variable by the decimal text of an id.
const std::string SMALL_VFR = R"(typedef struct { UINT8 NumLock; UINT8 Order[3]; } SETUP;
typedef struct { UINT8 Level; } LEVEL;
formset guid = { 0x8E4B1A37, 0x0C52, 0x4F6B, { 0xB1, 0x9D, 0x27, 0x44, 0x60, 0xAE, 0x13, 0xF2 } },
    title = STRING_TOKEN(STR_TITLE), help = STRING_TOKEN(STR_HELP),
    varstore SETUP, name = Setup, varid = 0;
    varstore LEVEL, name = 65, guid = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB } }, varid = 3;
    form formid = 1, title = STRING_TOKEN(STR_TITLE);
@BODY@
    endform;
    form formid = 2, title = STRING_TOKEN(STR_HELP);
    endform;
endformset;
)";

// A second form set that declares no "Setup" varstore of its own.
const std::string OTHER_VFR = R"(formset guid = { 0x1, 0x2, 0x3, { 0, 0, 0, 0, 0, 0, 0, 4 } },
    title = STRING_TOKEN(STR_TITLE), help = STRING_TOKEN(STR_HELP), class = 0x20,
    form formid = 1, title = STRING_TOKEN(STR_TITLE);
        subtitle text = STRING_TOKEN(STR_ON);
    endform;
endformset;
)";

// Has no comma at its end, so that a row can close the statement right after it or go on with
// another attribute; the row writes the comma.
const std::string PROMPT_HELP = "prompt = STRING_TOKEN(STR_ON), help = STRING_TOKEN(STR_HELP)";

// Works on its own copy and changes the first match alone. Without a match the text comes back as
// it was, so the text looked for must repeat the constant's spelling exactly, line breaks
// included.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// What a compiled board gave, read back as the driver reads it.
struct Compiled {
    // SetupData.bin, the bytes that the record getters read once they are indexed.
    Bytes blob;
    // Small.ifr with its 6-byte package header included. A control's ifrOp counts from the start
    // of these bytes.
    Bytes package;
    // An empty string when the compile had nothing to warn of, which the shared-GUID row relies
    // on.
    std::string warnings;
};

// Gives each test a board folder of its own. A table-driven test compiles its rows one after
// another in that one folder, so a row must rewrite the files and index its own blob before its
// records are looked at.
class BoardConstructsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "boardc-constructs-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs a mutable buffer,
        // and the string holds the real folder name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        board_ = pattern;
    }

    void TearDown() override {
        fs::remove_all(board_);
        HostTest::TearDown();
    }

    // Writes all five files on each call, so nothing of an earlier row's manifest or snippet
    // survives into the next. Other.vfr is there even when the manifest does not name it; it takes
    // part only through an [formset Other] section.
    void WriteBoard(const std::string& manifest, const std::string& body) {
        const std::map<std::string, std::string> files = {
            {"board.manifest", manifest},      {"DriverStrings.uni", DRIVER_STRINGS},
            {"Small.uni", SMALL_STRINGS},      {"Small.vfr", Replace(SMALL_VFR, "@BODY@", body)},
            {"Other.vfr", OTHER_VFR}};
        for (const auto& [name, text] : files) {
            // The stream is a temporary and closes at the end of the statement, so the text is on
            // disk before the compiler opens the file. Binary mode keeps line ends as they are
            // written here.
            std::ofstream(board_ / name, std::ios::binary) << text;
        }
    }

    // The board compiled and its blob indexed, or a failure with the compiler's messages.
    std::optional<Compiled> Compile(const std::string& manifest, const std::string& body) {
        WriteBoard(manifest, body);
        boardc::BoardDiagnostics diagnostics;
        auto outputs = boardc::CompileBoard(board_, &diagnostics);
        // Adds a failure without leaving the test, and hands back an empty optional; the caller
        // must check that before it reads any record.
        if (!outputs) {
            ADD_FAILURE() << diagnostics.Format();
            return std::nullopt;
        }
        Compiled compiled;
        compiled.warnings = diagnostics.FormatWarnings();
        // Picks two outputs by name and passes over the rest. An output that is absent leaves its
        // field empty.
        for (const boardc::BoardOutput& output : *outputs) {
            if (output.name == "SetupData.bin") {
                compiled.blob = output.bytes;
            } else if (output.name == "Small.ifr") {
                compiled.package = output.bytes;
            }
        }
        // The indexer gets a bare pointer, and the record getters take no blob argument. The
        // fixture therefore keeps the bytes itself until the next Compile, even when the caller
        // drops the returned value, as the install test does.
        blob_ = compiled.blob;
        EXPECT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
        return compiled;
    }

    fs::path board_;
    Bytes blob_;
};

// The control's op and the condition that governs it, as bytes of the package.
Bytes OpBytes(const Bytes& package, uint64_t offset, size_t count) {
    // The sum is the end of the slice, one past its last byte, so a slice may reach exactly to the
    // package's size.
    EXPECT_LE(offset + count, package.size());
    return Bytes(package.begin() + offset, package.begin() + offset + count);
}

// The condition is stored relative to the control's own op and not to the start of the package, so
// the two are added. In the vareqval row the sum must land on the 0x0A that opens the suppressif
// block ahead of the check box.
uint64_t ConditionOffset(const ControlRecord* control) {
    return Field(control->ifrOp) + Field(control->condition);
}

// Page 1 is Small's form 1, where the snippet stands. Page 0 is not one of Small's forms: a board
// with just those two forms has 3 pages. Valid only after Compile has indexed a blob.
ControlRecord* FirstControl() {
    return GetStoredControlRecord(GetStoredPageRecord(1), 0);
}

struct ConstructCase {
    const char* name;
    // Added after the manifest's last line. A bare key such as id = 3 thus joins [variable 1],
    // while text that begins with a bracketed heading opens a section of its own.
    std::string manifestExtra;
    std::string body;
    // Returns void because the ASSERT macros need that; a failed one leaves this function alone
    // and the table goes on with its next row. The package and warnings come in as the argument,
    // the records through the index.
    std::function<void(const Compiled&)> check;
};

const ConstructCase CONSTRUCTS[] = {
    {"a digit-named varstore binds to the record of that name: no second record",
     "",
     "checkbox varid = 65.Level, " + PROMPT_HELP + ", endcheckbox;",
     [](const Compiled& compiled) {
         // One record for each variable section of the manifest. A third would mean that the
         // varstore had failed to match [variable 1] by GUID and name.
         ASSERT_EQ(VariableCount(), 2u);
         EXPECT_EQ(RecordName(GetStoredVariableRecord(1)), u"65");
         // The manifest gives this record no id, so the 3 is taken from the varstore's varid.
         EXPECT_EQ(Field(GetStoredVariableRecord(1)->id), 3u);
         // This is the record's index and not its id: the record at index 1 has id 3.
         EXPECT_EQ(Field(FirstControl()->variable), 1u);
         // The varstore op carries the name "65"; a select leads to the check box.
         uint64_t op = Field(FirstControl()->ifrOp);
         // A select op is 4 bytes long, so it begins 4 before the check box: opcode, length, then
         // varid 3 with its low byte first.
         EXPECT_EQ(OpBytes(compiled.package, op - 4, 4), (Bytes{0x25, 4, 3, 0}));
         // The name follows the 6-byte package header, the 36-byte form set op and the 22 fixed
         // bytes of the varstore op, at offset 64. Setup, with varid 0, has no varstore op ahead
         // of it.
         EXPECT_EQ(OpBytes(compiled.package, 6 + 36 + 22, 3), (Bytes{'6', '5', 0}));
     }},
    {"goto carries its access class into the blob",
     "",
     "goto 2, " + PROMPT_HELP + ", access = 3;",
     [](const Compiled& compiled) {
         ControlRecord* link = FirstControl();
         EXPECT_EQ(Field(link->kind), CONTROL_KIND_REFERENCE);
         EXPECT_EQ(Field(link->targetPage), 2);
         // The shift binds tighter than the or, so 3 is moved into place before the valid bit
         // joins it.
         EXPECT_EQ(Field(link->flags), CONTROL_FLAG_VALID | 3 << CONTROL_FLAG_ACCESS_SHIFT);
         // Form 2, prompt token 3, help token 2, no flags and key 0. The access class is missing
         // from these bytes, which is why the blob has to carry it.
         EXPECT_EQ(OpBytes(compiled.package, Field(link->ifrOp), 11),
                   (Bytes{0x0F, 11, 2, 0, 3, 0, 2, 0, 0, 0, 0}));
     }},
    {"orderedlist carries its access class into the blob",
     "",
     "orderedlist varid = Setup.Order, " + PROMPT_HELP +
         ", access = 2, option text = STRING_TOKEN(STR_ON), value = 1, flags = 0; endlist;",
     [](const Compiled&) {
         EXPECT_EQ(Field(FirstControl()->kind), CONTROL_KIND_ORDERED_LIST);
         EXPECT_EQ(Field(FirstControl()->flags),
                   CONTROL_FLAG_VALID | 2 << CONTROL_FLAG_ACCESS_SHIFT);
     }},
    {"vareqval governs the controls of its block",
     "",
     "suppressif vareqval var(65) == 2 or not ideqval Setup.NumLock == 1;\n"
     "checkbox varid = Setup.NumLock, " + PROMPT_HELP + ", endcheckbox;\nendif;",
     [](const Compiled& compiled) {
         // Twenty bytes in postfix order: suppressif (3), vareqval (6), ideqval (7), NOT (2), OR
         // (2). The NOT comes right after the comparison it inverts.
         EXPECT_EQ(OpBytes(compiled.package, ConditionOffset(FirstControl()), 3 + 6 + 7 + 2 + 2),
                   (Bytes{0x0A, 3, 0, 0x22, 6, 65, 0, 2, 0, 0x12, 7, 0, 0, 1, 1, 0, 0x17, 2,
                          0x16, 2}));
         // Index 0 is Setup's record, which the ideqval question needs. The 65 of the vareqval
         // stands in its op as an id.
         EXPECT_EQ(Field(FirstControl()->conditionVariable), 0u);
     }},
    {"an explicit select stands where it is written and selects for what follows",
     "",
     "varstoreselect 65;\nsubtitle text = STRING_TOKEN(STR_ON);\n"
     "checkbox varid = 65.Level, " + PROMPT_HELP + ", endcheckbox;",
     [](const Compiled& compiled) {
         // A select is not a control, so the subtitle is the first one although the select is
         // written before it.
         ControlRecord* subtitle = FirstControl();
         EXPECT_EQ(Field(subtitle->variable), 1u);
         uint64_t op = Field(subtitle->ifrOp);
         // select, subtitle, then the check box with no select of its own.
         EXPECT_EQ(OpBytes(compiled.package, op - 4, 4 + 4 + 2), (Bytes{0x25, 4, 3, 0, 0x02, 4, 3,
                                                                        0, 0x06, 12}));
     }},
    {"own-id gives the record an id of its own over the varstore's",
     "own-id = 0x20\n",
     "checkbox varid = 65.Level, " + PROMPT_HELP + ", endcheckbox;",
     [](const Compiled&) { EXPECT_EQ(Field(GetStoredVariableRecord(1)->id), 0x20u); }},
    {"id that agrees with the varstore's varid",
     "id = 3\n",
     "subtitle text = STRING_TOKEN(STR_ON);",
     [](const Compiled&) { EXPECT_EQ(Field(GetStoredVariableRecord(1)->id), 3u); }},
    {"a form set without a Setup varstore adds no Setup record to the blob",
     "\n[formset Other]\nvfr = Other.vfr\nstrings = Small.uni\n",
     "subtitle text = STRING_TOKEN(STR_ON);",
     [](const Compiled&) {
         // Small's two forms, then Other's.
         ASSERT_EQ(StoredPageCount(), 4u);
         ASSERT_EQ(VariableCount(), 2u);
         // Other's subtitle has no select ahead of it and no varstore in its form set, and its
         // variable index reads 0.
         EXPECT_EQ(Field(GetStoredControlRecord(GetStoredPageRecord(3), 0)->variable), 0u);
     }},
    {"a shared GUID the author meant warns of nothing",
     "\n[variable 2]\nguid = 11111111-2222-3333-4455-66778899AABB\nname = \"66\"\n"
     "[list-source]\nguid = 11111111-2222-3333-4455-66778899AABB\nname = \"65\"\n"
     "kind = actions\nshared-guid = yes\n",
     "subtitle text = STRING_TOKEN(STR_ON);",
     [](const Compiled& compiled) {
         // Variables 1 and 2 share the list source's GUID here; the same manifest without
         // shared-guid = yes gets a warning.
         EXPECT_EQ(compiled.warnings, "");
         EXPECT_EQ(ListSourceCount(), 1u);
     }},
};

TEST_F(BoardConstructsTest, EachConstructGivesItsRecords) {
    for (const ConstructCase& row : CONSTRUCTS) {
        SCOPED_TRACE(row.name);
        std::string manifest = MANIFEST + row.manifestExtra;
        // Appended text cannot reach the [board] section at the top, so the page order is edited
        // separately. Without this, Other would have no page for the check to find.
        if (row.manifestExtra.find("[formset Other]") != std::string::npos) {
            manifest = Replace(manifest, "page-order = Small", "page-order = Small, Other");
        }
        std::optional<Compiled> compiled = Compile(manifest, row.body);
        // Leaves the whole test at the first row that fails to compile, since the records then in
        // the index would not be this row's.
        ASSERT_TRUE(compiled);
        row.check(*compiled);
    }
}

// A form set whose driver is absent on some machines keeps its precompiled pages; the manifest
// only tells the platform not to install it.
TEST_F(BoardConstructsTest, AFormSetNotInstalledKeepsItsPages) {
    std::string manifest = Replace(MANIFEST, "strings = Small.uni", "strings = Small.uni\ninstall = no");
    ASSERT_TRUE(Compile(manifest, "subtitle text = STRING_TOKEN(STR_ON);"));
    // Page 0 and Small's two forms, the count that the board gives when install is left out.
    EXPECT_EQ(StoredPageCount(), 3u);
    boardc::BoardDiagnostics diagnostics;
    // Parsed a second time because the install choice is read here from the manifest itself, not
    // from the compiled blob.
    std::optional<boardc::Manifest> parsed = boardc::ParseManifest("m", manifest, &diagnostics);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->formSets[0].install);
}

struct RefusedCase {
    const char* name;
    // Applied to the manifest: the text replaced, or appended when `from` is empty.
    std::string from;
    // Must begin at the start of a line when it is appended, as the expected line numbers assume.
    std::string to;
    std::string body;
    // After the board folder.
    std::string where;
    std::string message;
};

const RefusedCase REFUSED[] = {
    {"an id that differs from the varid of the varstore named",
     "guid = 11111111-2222-3333-4455-66778899AABB\nname = \"65\"",
     "varstore = Small.65\nid = 4", "subtitle text = STRING_TOKEN(STR_ON);",
     "board.manifest:18:6:",
     "id 4 differs from varid 3 of varstore Small.65; write own-id to give the record an id of "
     "its own"},
    {"an id that differs from the varid of the varstore that binds by GUID and name", "",
     "id = 4\n", "subtitle text = STRING_TOKEN(STR_ON);", "board.manifest:19:6:",
     "id 4 differs from varid 3 of varstore Small.65, which binds to this record; write own-id "
     "to give the record an id of its own"},
    {"id and own-id together", "", "id = 3\nown-id = 4\n", "subtitle text = STRING_TOKEN(STR_ON);",
     "board.manifest:20:1:", "give either 'id' or 'own-id'"},
    {"install takes yes or no", "strings = Small.uni", "strings = Small.uni\ninstall = maybe",
     "subtitle text = STRING_TOKEN(STR_ON);", "board.manifest:12:11:",
     "expected yes or no, found 'maybe'"},
    {"a form set neither precompiled nor installed", "",
     "[formset Other]\nvfr = Other.vfr\nstrings = Small.uni\ninstall = no\n",
     "subtitle text = STRING_TOKEN(STR_ON);", "board.manifest:19:1:",
     "form set 'Other' is neither in page-order nor installed at boot"},
    {"a vareqval whose id does not fit 16 bits", "", "",
     "suppressif vareqval var(70000) == 1; endif;", "Small.vfr:8:25:",
     "variable id 70000 is above 65535"},
    {"a varstore select naming no varstore", "", "", "varstoreselect 66;", "Small.vfr:8:16:",
     "no varstore is named 66"},
};

TEST_F(BoardConstructsTest, RefusalsNameTheirPlace) {
    for (const RefusedCase& row : REFUSED) {
        SCOPED_TRACE(row.name);
        std::string manifest = row.from.empty() ? MANIFEST + row.to
                                                : Replace(MANIFEST, row.from, row.to);
        WriteBoard(manifest, row.body);
        boardc::BoardDiagnostics diagnostics;
        EXPECT_FALSE(boardc::CompileBoard(board_, &diagnostics));
        // The expected place ends in a colon and joins the folder as one path component. Comparing
        // the whole formatted text also proves that there was one message and no more.
        std::string expected = (board_ / row.where).string() + " " + row.message + "\n";
        EXPECT_EQ(diagnostics.Format(), expected);
    }
}

// Where a list source's GUID is shared, every variable of it is a list variable; the compiler
// says so with the source's place unless the author said it is meant.
TEST_F(BoardConstructsTest, ASharedListGuidIsWarnedOf) {
    std::string manifest = MANIFEST +
                           "\n[variable 2]\nguid = 11111111-2222-3333-4455-66778899AABB\n"
                           "name = \"66\"\n\n[list-source]\n"
                           "guid = 11111111-2222-3333-4455-66778899AABB\nname = \"65\"\n"
                           "kind = actions\n";
    WriteBoard(manifest, "subtitle text = STRING_TOKEN(STR_ON);");
    std::ostringstream errors;
    fs::path out = board_ / "out";
    // Goes through the command-line entry point, whose result 0 shows that a warning does not fail
    // the build.
    EXPECT_EQ(boardc::RunBoardCompiler({"--board", board_.string(), "--out", out.string()}, errors),
              0);
    EXPECT_EQ(errors.str(), (board_ / "board.manifest").string() +
                                ":25:8: warning: every variable of this GUID is a list variable "
                                "of this source: 1 (65), 2 (66); write shared-guid = yes if that "
                                "is meant\n");
    EXPECT_TRUE(fs::exists(out / "SetupData.bin"));
}

// --emit writes only the outputs it names, so that a test can start from one and patch it.
TEST_F(BoardConstructsTest, EmitWritesOnlyTheNamedOutputs) {
    WriteBoard(MANIFEST, "subtitle text = STRING_TOKEN(STR_ON);");
    fs::path out = board_ / "out";
    std::ostringstream errors;
    EXPECT_EQ(boardc::RunBoardCompiler({"--board", board_.string(), "--out", out.string(),
                                        "--emit", "SetupData.bin", "--emit", "Small.ifr"},
                                       errors),
              0)
        << errors.str();
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out)) {
        written.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no set order, so the names are sorted before they are
    // compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"SetupData.bin", "Small.ifr"}));

    fs::path other = board_ / "other";
    // An unknown output name gives 2, and the folder must not exist afterwards, so the names have
    // to be checked before anything is written.
    EXPECT_EQ(boardc::RunBoardCompiler(
                  {"--board", board_.string(), "--out", other.string(), "--emit", "Setup.bin"},
                  errors),
              2);
    // The stream is shared with the first run, so this looks for the message within the text; the
    // list of outputs that follows is matched up to its first name.
    EXPECT_NE(errors.str().find("no output is named Setup.bin; the board's outputs are: Small.ifr"),
              std::string::npos)
        << errors.str();
    EXPECT_FALSE(fs::exists(other));
}

} // namespace
