/*
 * Tests the board compiler from its command line to the bytes it writes. The fixture puts a small
 * board, kept below as text, into a fresh temporary folder, and Run calls RunBoardCompiler on it,
 * collecting the error output. The tests of good boards read the outputs back, partly through the
 * firmware's own volume and setup-data readers. Others break the board, block an output or pass
 * bad arguments, and check the exit code, the message and that no output is left: 1 stands for a
 * board that fails, 2 for wrong usage.
 */
#include "tools/boardc/BoardCompiler.h"

#include "core/FreeformSection.h"
#include "core/Globals.h"
#include "forms/SetupData.h"
#include "platform/framework/FirmwareVolumeImage.h"
#include "tests/support/HostTest.h"
#include "tests/support/SetupDataBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The same GUID as driver-file in the manifest below; the two must change together.
constexpr EFI_GUID DRIVER_FILE = {
    0x5C2B9E11, 0x0A7D, 0x4F3B, {0x8E, 0x61, 0x9D, 0x4A, 0x27, 0xC3, 0xB5, 0xE0}};
// The manifest does not name this GUID; the volume test expects the compiler to store the logo
// under it.
constexpr EFI_GUID LOGO_FILE = {
    0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

const std::map<std::string, std::string> SMALL_BOARD = {
    {"board.manifest", R"([board]
guid = 3B7A1F52-6C1D-4E55-9A0B-2D5E8C4F7A10
driver-file = 5C2B9E11-0A7D-4F3B-8E61-9D4A27C3B5E0
driver-strings = DriverStrings.uni
default-header = STR_HEADER
default-title = STR_TITLE
page-order = Small
logo = logo.jpg

[formset Small]
vfr = Small.vfr
strings = Small.uni

[action]
formset = Small
text = STR_SAVE_HELP

[variable 0]
varstore = Small.Setup

[variable 1]
guid = 8BE4DF61-93CA-11D2-AA0D-00E098032B8C
name = "Lang"

[list-source]
guid = 8BE4DF61-93CA-11D2-AA0D-00E098032B8C
name = "Boot"
kind = boot-options
flags = start-device

[page]
formset = Small
form = 1
header = STR_HELP
flags = swallow-keys
)"},
    {"DriverStrings.uni", "#langdef eng \"English\"\n#langdef fra \"Fran\xC3\xA7"
                          "ais\"\n"
                          "#string STR_HEADER #token 3 #language eng \"Setup\"\n"
                          "#string STR_TITLE #token 89 #language eng \"Boot\" "
                          "#language fra \"D\xC3\xA9marrage\"\n"},
    {"Small.uni", R"(#langdef eng "English"
#string STR_TITLE #language eng "Small"
#string STR_HELP #language eng "Help"
#string STR_ON #language eng "On"
#string STR_SAVE #language eng "Save"
#string STR_SAVE_HELP #language eng "Save and leave"
)"},
    {"Small.vfr", R"(typedef struct {
    UINT8 NumLock;
} SETUP;

formset guid = { 0x8E4B1A37, 0x0C52, 0x4F6B, { 0xB1, 0x9D, 0x27, 0x44, 0x60, 0xAE, 0x13, 0xF2 } },
    title = STRING_TOKEN(STR_TITLE), help = STRING_TOKEN(STR_HELP),
    varstore SETUP, name = Setup, varid = 0;
    form formid = 1, title = STRING_TOKEN(STR_TITLE);
        checkbox varid = Setup.NumLock, prompt = STRING_TOKEN(STR_ON),
            help = STRING_TOKEN(STR_HELP), flags = DEFAULT, access = 2, endcheckbox;
        text help = STRING_TOKEN(STR_SAVE), text = STRING_TOKEN(STR_SAVE_HELP);
    endform;
endformset;
)"},
    {"logo.jpg", "\xFF\xD8\xFF\xE0logo"},
    // Not in the manifest unless a case puts it there: a form set with Small's class and
    // subclass.
    {"Twin.vfr", R"(formset guid = { 0x1, 0x2, 0x3, { 0, 0, 0, 0, 0, 0, 0, 4 } },
    title = STRING_TOKEN(STR_TITLE), help = STRING_TOKEN(STR_HELP),
    form formid = 1, title = STRING_TOKEN(STR_TITLE);
    endform;
endformset;
)"},
};

// The complete list: WritesEveryOutput also compares the number of files in the folder, so an
// output added to the compiler must be added here.
const char* const OUTPUTS[] = {"Small.ifr",
                               "Small.strings",
                               "SmallTokens.h",
                               "DriverStrings.strings",
                               "DriverStringsTokens.h",
                               "SetupData.bin",
                               "BootManager.fv"};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string and
// no failure, so tests first assert that the run succeeded.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each test gets its own root folder with the board inside. The output folder is only named, not
// created, so a successful run also shows that the compiler makes it.
class BoardCompilerTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "boardc-test-XXXXXX").string();
        // mkdtemp replaces the six X in the string itself and creates the folder, so `pattern`
        // holds the real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        board_ = root_ / "board";
        out_ = root_ / "out";
        fs::create_directories(board_);
        for (const auto& [name, text] : SMALL_BOARD) {
            Write(name, text);
        }
    }

    void TearDown() override {
        fs::remove_all(root_);
        HostTest::TearDown();
    }

    // Replaces a file that already exists, which lets a test restore the original text by writing
    // it again.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(board_ / name, std::ios::binary) << text;
    }

    // An empty list stands for the normal command line, so a call with no arguments at all cannot
    // be made through this function.
    int Run(std::vector<std::string> arguments = {}) {
        if (arguments.empty()) {
            arguments = {"--board", board_.string(), "--out", out_.string()};
        }
        // Each run starts with an empty stream, so that errors_ shows the messages of the latest
        // run alone.
        errors_.str("");
        return boardc::RunBoardCompiler(arguments, errors_);
    }

    // A run that fails early may not have created the folder, which counts as empty too.
    bool OutputFolderEmpty() const { return !fs::exists(out_) || fs::is_empty(out_); }

    fs::path root_;
    fs::path board_;
    fs::path out_;
    std::ostringstream errors_;
};

TEST_F(BoardCompilerTest, WritesEveryOutput) {
    ASSERT_EQ(Run(), 0) << errors_.str();
    for (const char* name : OUTPUTS) {
        EXPECT_TRUE(fs::exists(out_ / name)) << name;
    }
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(out_)) {
        left.push_back(entry.path().filename());
    }
    // Catches files beyond the expected ones, such as temporary files left in the folder.
    EXPECT_EQ(left.size(), std::size(OUTPUTS));
    // STR_TITLE has the fixed number 89 in DriverStrings.uni, and the generated header must carry
    // it unchanged.
    EXPECT_NE(ReadFile(out_ / "DriverStringsTokens.h").find("STR_TITLE = 89;"), std::string::npos);
}

// No address of the compiler's own memory may reach the outputs: a second run, whose buffers lie
// elsewhere, gives the same bytes.
TEST_F(BoardCompilerTest, OutputsDoNotDependOnTheRun) {
    ASSERT_EQ(Run(), 0) << errors_.str();
    // Read before the second run, which writes to the same paths.
    std::string blob = ReadFile(out_ / "SetupData.bin");
    std::string volume = ReadFile(out_ / "BootManager.fv");
    // Stays allocated during the second run, so that the run's own buffers are likely to get other
    // addresses than before.
    std::vector<uint8_t> ballast(1 << 20, 1);
    ASSERT_EQ(Run(), 0) << errors_.str();
    EXPECT_EQ(ReadFile(out_ / "SetupData.bin"), blob);
    EXPECT_EQ(ReadFile(out_ / "BootManager.fv"), volume);
}

// The `boardc` program starts without a firmware: the compiler stands one up for the page
// builder and, once it is gone, must leave the service globals as it found them, so that a second
// compile in the same process does not start from a destroyed one.
TEST_F(BoardCompilerTest, TwoCompilesInOneProcessWithoutAFirmware) {
    ImageHandle = nullptr;
    SystemTable = nullptr;
    BootServices = nullptr;
    RuntimeServices = nullptr;
    // The results are kept and checked only after SetServiceGlobals has put the fixture's firmware
    // back. An ASSERT at this point would return early and leave the globals null when TearDown
    // runs.
    int first = Run();
    int second = Run();
    EXPECT_EQ(SystemTable, nullptr);
    EXPECT_EQ(BootServices, nullptr);
    SetServiceGlobals(firmware().driverImageHandle(), firmware().systemTable());
    EXPECT_EQ(first, 0) << errors_.str();
    EXPECT_EQ(second, 0) << errors_.str();
}

// The volume holds the driver's file with both sections where the driver looks for them, and
// the logo as a raw section.
TEST_F(BoardCompilerTest, VolumeHoldsTheDriversSectionsAndTheLogo) {
    ASSERT_EQ(Run(), 0) << errors_.str();
    std::string volume = ReadFile(out_ / "BootManager.fv");
    // The characters of a string have no guaranteed alignment of 8 bytes, so the volume is copied
    // into 64-bit words. The count is rounded up, 13 bytes taking 2 words, while the reader is
    // given the true size.
    std::vector<uint64_t> aligned((volume.size() + 7) / 8);
    std::memcpy(aligned.data(), volume.data(), volume.size());
    FvImage image = {};
    ASSERT_EQ(CheckFirmwareVolume(aligned.data(), volume.size(), &image), EFI_SUCCESS);
    FvFile driver = {};
    ASSERT_EQ(FindFvFile(image, &DRIVER_FILE, &driver), EFI_SUCCESS);
    // The order matters: both sections have the same type, and the loop asks for the first and the
    // second of that type in the driver's file.
    const std::pair<EFI_GUID, std::string> sections[] = {
        {SETUP_DATA_SECTION_GUID, ReadFile(out_ / "SetupData.bin")},
        {DRIVER_STRINGS_SECTION_GUID, ReadFile(out_ / "DriverStrings.strings")}};
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        FvSection section = {};
        ASSERT_EQ(FindFvSection(driver, EFI_SECTION_FREEFORM_SUBTYPE_GUID, i, &section),
                  EFI_SUCCESS);
        const uint8_t* data = FvSectionData(section);
        EXPECT_EQ(std::memcmp(data, &sections[i].first, sizeof(EFI_GUID)), 0);
        // Both sections begin with their GUID, but the contents start at different offsets: the
        // blob at SECTION_SUBTYPE_GUID_SIZE, the string package at DRIVER_STRINGS_PACKAGE_OFFSET.
        size_t start = i == 0 ? SECTION_SUBTYPE_GUID_SIZE : DRIVER_STRINGS_PACKAGE_OFFSET;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + start,
                              FvSectionDataSize(section) - start),
                  sections[i].second);
    }
    FvFile logo = {};
    ASSERT_EQ(FindFvFile(image, &LOGO_FILE, &logo), EFI_SUCCESS);
    FvSection raw = {};
    // The logo must come through byte for byte. Its text is only the start of a JPEG and could not
    // be decoded, so the compiler has to accept it as plain data.
    ASSERT_EQ(FindFvSection(logo, EFI_SECTION_RAW, 0, &raw), EFI_SUCCESS);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(FvSectionData(raw)), FvSectionDataSize(raw)),
        SMALL_BOARD.at("logo.jpg"));
}

// Compiles the small board and reads the blob through the driver's accessors. The values expected
// here follow from the manifest, Small.vfr and the string files, so a change to those texts must
// be carried over.
TEST_F(BoardCompilerTest, BlobCarriesTheManifestsAdditions) {
    ASSERT_EQ(Run(), 0) << errors_.str();
    std::string bytes = ReadFile(out_ / "SetupData.bin");
    std::vector<uint8_t> blob(bytes.begin(), bytes.end());
    ASSERT_EQ(IndexSetupData(blob.data(), blob.size()), EFI_SUCCESS);
    // Tokens 3 and 89 are the fixed numbers of STR_HEADER and STR_TITLE in DriverStrings.uni.
    EXPECT_EQ(Field(DefaultTexts->headerToken), 3);
    EXPECT_EQ(Field(DefaultTexts->titleToken), 89);
    // Small has one form, yet two pages are stored: page 0 holds a reference to page 1, which is
    // the form itself.
    ASSERT_EQ(StoredPageCount(), 2u);
    ControlRecord* link = GetStoredControlRecord(GetStoredPageRecord(0), 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(Field(link->kind), CONTROL_KIND_REFERENCE);
    EXPECT_EQ(Field(link->targetPage), 1);
    PageRecord* page = GetStoredPageRecord(1);
    // The [page] entry of the manifest sets the header to STR_HELP, which has token 2 in Small's
    // strings, and adds the flag.
    EXPECT_EQ(Field(page->headerToken), 2);
    EXPECT_EQ(Field(page->pageFlags), PAGE_FLAG_SWALLOW_KEYS);
    ASSERT_EQ(Field(page->controlCount), 2u);
    ControlRecord* checkbox = GetStoredControlRecord(page, 0);
    // A checkbox is stored as a one-of control, and its access = 2 is found shifted into the
    // access bits of the flags.
    EXPECT_EQ(Field(checkbox->kind), CONTROL_KIND_ONE_OF);
    EXPECT_EQ(Field(checkbox->flags) & CONTROL_FLAG_ACCESS_MASK, 2 << CONTROL_FLAG_ACCESS_SHIFT);
    // The text statement becomes an action because its text, STR_SAVE_HELP, is the one the
    // manifest's [action] entry names.
    EXPECT_EQ(Field(GetStoredControlRecord(page, 1)->kind), CONTROL_KIND_ACTION);
    ASSERT_EQ(VariableCount(), 2u);
    EXPECT_EQ(RecordName(GetStoredVariableRecord(0)), u"Setup");
    EXPECT_EQ(RecordName(GetStoredVariableRecord(1)), u"Lang");
    // The manifest gives no attributes for this variable, so 7 is what the compiler fills in:
    // non-volatile 1, boot service access 2 and runtime access 4.
    EXPECT_EQ(Field(GetStoredVariableRecord(1)->attributes), 7u);
    ASSERT_EQ(ListSourceCount(), 1u);
    EXPECT_EQ(Field(GetListSourceRecord(0)->kind), LIST_KIND_BOOT_OPTIONS);
    ASSERT_EQ(FormSetCheckCount(), 1u);
    // The entry records the length of the form package, which must be the size of the Small.ifr
    // written by the same run.
    EXPECT_EQ(Field(GetFormSetCheckEntry(0)->packageLength), ReadFile(out_ / "Small.ifr").size());
}

struct BrokenCase {
    // The file changed, and the text replaced in it; an empty `from` removes the file.
    const char* file;
    // Only the first occurrence is replaced, so the text must be long enough to hit the intended
    // place.
    const char* from;
    const char* to;
    // Expected at the start of the error output, after the board folder.
    const char* where;
    // May stand anywhere in the error output, unlike `where`.
    const char* message;
};

const BrokenCase BROKEN[] = {
    {"board.manifest", "logo = logo.jpg", "logo = logo.jpg\ncolour = red",
     "board.manifest:9:1:", "unknown key 'colour'"},
    {"board.manifest", "page-order = Small", "page-order = Big",
     "board.manifest:7:14:", "no [formset Big]"},
    {"board.manifest", "varstore = Small.Setup", "varstore = Small.Other",
     "board.manifest:19:12:", "has no varstore 'Other'"},
    {"board.manifest", "default-title = STR_TITLE", "default-title = STR_NONE",
     "board.manifest:6:17:", "no string 'STR_NONE'"},
    {"board.manifest", "text = STR_SAVE_HELP", "text = STR_HELP",
     "board.manifest:16:8:", "no text statement"},
    {"board.manifest", "[variable 1]\nguid = 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\nname = \"Lang\"",
     "[variable 2]\nguid = 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\nname = \"Lang\"",
     "board.manifest:21:1:", "variable 1 is missing"},
    {"board.manifest", "vfr = Small.vfr", "vfr = Gone.vfr", "board.manifest:11:7:", "cannot read"},
    {"logo.jpg", "", "", "board.manifest:8:8:", "cannot read"},
    {"Small.uni", "#string STR_ON", "#string STR_HELP", "Small.uni:4:9:", "defined twice"},
    {"Small.vfr", "STRING_TOKEN(STR_ON)", "STRING_TOKEN(STR_OFF)", "Small.vfr:9:", "STR_OFF"},
    {"DriverStrings.uni", "#token 89", "#token 3", "DriverStrings.uni:4:9:", "taken by"},
    {"board.manifest", "page-order = Small\nlogo = logo.jpg\n\n[formset Small]",
     "page-order = Small, Twin\nlogo = logo.jpg\n\n[formset Twin]\nvfr = Twin.vfr\n"
     "strings = Small.uni\n[formset Small]",
     "board.manifest:7:21:", "class and subclass of an earlier one"},
    {"board.manifest", "form = 1", "form = 9", "board.manifest:33:8:", "has no form 9"},
    {"board.manifest", "header = STR_HELP", "header = STR_HEADER",
     "board.manifest:34:10:", "no string 'STR_HEADER' in form set 'Small'"},
    {"board.manifest", "", "", "board.manifest:1:1:", "cannot read the board manifest"},
};

TEST_F(BoardCompilerTest, BrokenBoardsNameThePlaceAndLeaveNoOutput) {
    for (const BrokenCase& broken : BROKEN) {
        SCOPED_TRACE(std::string(broken.file) + ": " + broken.to);
        // The case before has changed or removed a file, so the whole board is written anew;
        // otherwise the faults would add up and an earlier one could be reported instead.
        for (const auto& [name, text] : SMALL_BOARD) {
            Write(name, text);
        }
        std::string text = SMALL_BOARD.at(broken.file);
        if (broken.from[0] == '\0') {
            fs::remove(board_ / broken.file);
        } else {
            size_t at = text.find(broken.from);
            // Fails when SMALL_BOARD was edited and the case no longer matches, rather than
            // compiling an unbroken board.
            ASSERT_NE(at, std::string::npos);
            Write(broken.file, text.replace(at, std::strlen(broken.from), broken.to));
        }
        EXPECT_EQ(Run(), 1);
        std::string expected = (board_ / broken.where).string();
        // Searching backwards from position 0 can match only at the start, so the place must open
        // the error output.
        EXPECT_EQ(errors_.str().rfind(expected, 0), 0u) << errors_.str();
        EXPECT_NE(errors_.str().find(broken.message), std::string::npos) << errors_.str();
        // No run in this test succeeds, so the folder has to stay empty through all cases.
        EXPECT_TRUE(OutputFolderEmpty());
    }
}

TEST_F(BoardCompilerTest, AnOutputThatCannotBeWrittenLeavesNoneBehind) {
    // A folder takes the place of the output file, and the entry inside it keeps it from being
    // removed like an empty one.
    fs::create_directories(out_ / "SetupData.bin" / "in-the-way");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(errors_.str().find("SetupData.bin"), std::string::npos) << errors_.str();
    // The obstacle itself is the one entry that may remain; outputs that were written before the
    // failure must be gone.
    for (const auto& entry : fs::directory_iterator(out_)) {
        EXPECT_EQ(entry.path().filename(), "SetupData.bin");
    }
    EXPECT_FALSE(fs::exists(out_ / "Small.ifr"));
}

TEST_F(BoardCompilerTest, BadCommandLinesShowTheUsage) {
    // In order: no arguments, an option without its value, either option alone, an option given
    // twice, an unknown option, and an argument too many.
    const std::vector<std::string> lines[] = {{},
                                              {"--board"},
                                              {"--board", "a"},
                                              {"--out", "b"},
                                              {"--board", "a", "--board", "b"},
                                              {"--board", "a", "--output", "b"},
                                              {"--board", "a", "--out", "b", "extra"}};
    for (const std::vector<std::string>& line : lines) {
        SCOPED_TRACE(line.size());
        errors_.str("");
        // Called directly, because Run would replace the empty line with the normal arguments. The
        // stream must therefore be cleared by hand above.
        EXPECT_EQ(boardc::RunBoardCompiler(line, errors_), 2);
        EXPECT_EQ(errors_.str().rfind("usage: boardc", 0), 0u);
    }
}

} // namespace
