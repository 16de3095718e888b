// The demo board run on data its compiler would never write, as `bootsim --setup-data` and
// `--form-package` run it: a blob the driver refuses, a blob with one broken record, form
// packages the forms database would not take from a checking compiler. A preset password,
// encoded as the driver stores it, shows whether the driver read the setup variable through the
// blob. Every run is under the sanitizers, so a read out of bounds fails it.
#include "sim/CommandLine.h"
#include "sim/MachinePassword.h"
#include "sim/Simulator.h"

#include "bootflow/Passwords.h"
#include "core/HookPoints.h"
#include "efi/framework/Ifr.h"
#include "forms/SetupData.h"
#include "platform/host/Utf8.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The setup variable with a full-access password (offset 59), the boot-time prompt and
// warnings on (205, 251), UEFI boot first (396); "67" with the configuration jumper in its
// normal position, without which no password is asked for.
constexpr const char* MACHINE = R"(
disk usb removable fat12 STICK
file EFI/BOOT/BOOTX64.EFI loader
bbs harddisk "SATA HDD: Legacy Disk 0"
variable Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt u16:3 at:59 password:"Secret1" at:205 u8:1 at:251 u8:1 at:396 u8:1 at:420
variable 67 EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt u16:0
cmos 0x0E 0x00
)";

// F2 during the time-out; setup entry asks for the password.
constexpr const char* F2 = "wait 1s F2 wait 2s";
constexpr const char* INTO_SETUP = "wait 1s F2 wait 1s \"Secret1\" Enter wait 2s";

class DamagedDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "bootsim-damaged-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The compiled blob and Main's package, the starting points the runs patch.
        boardc::BoardDiagnostics diagnostics;
        auto outputs = boardc::CompileBoard(sim::DemoBoardFolder(), &diagnostics);
        ASSERT_TRUE(outputs) << diagnostics.Format();
        for (const boardc::BoardOutput& output : *outputs) {
            compiled_[output.name] = output.bytes;
        }
    }

    static void TearDownTestSuite() { fs::remove_all(folder_); }

    static std::string WriteFile(const std::string& name, const Bytes& bytes) {
        fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }

    sim::SimulationResult Run(const sim::BoardReplacements& replacements, const std::string& keys,
                              sim::StopWhen stopWhen = sim::StopWhen::Idle,
                              const std::string& stopText = "") {
        std::string message;
        std::optional<sim::Board> board =
            sim::LoadBoard(sim::DemoBoardFolder(), &message, replacements);
        EXPECT_TRUE(board) << message;
        std::string error;
        std::optional<sim::SimulationOptions> options =
            scenario::Options(MACHINE, keys, stopWhen, &error);
        EXPECT_TRUE(options) << error;
        if (!board || !options) {
            return sim::SimulationResult{};
        }
        options->stopText = stopText;
        return sim::Simulate(*board, *options);
    }

    static Bytes Blob() { return compiled_.at("SetupData.bin"); }

    static fs::path folder_;
    static std::map<std::string, Bytes> compiled_;
};

fs::path DamagedDataTest::folder_;
std::map<std::string, Bytes> DamagedDataTest::compiled_;

void PutWord(Bytes* bytes, size_t at, uint32_t value) {
    std::memcpy(bytes->data() + at, &value, sizeof(value));
}

// The intact board: the password set in the machine description guards setup.
TEST_F(DamagedDataTest, ThePresetPasswordGuardsTheIntactBoard) {
    sim::SimulationResult result =
        Run({}, F2, sim::StopWhen::ScreenText, "Enter Password");
    EXPECT_EQ(result.outcome, sim::Outcome::ScreenText) << result.log;
    result = Run({}, INTO_SETUP);
    EXPECT_EQ(result.outcome, sim::Outcome::Idle) << result.reason;
    EXPECT_NE(result.log.find("setup entered"), std::string::npos) << result.log;
}

// Where the first op of `opCode` starts in a package, walking the ops by their lengths.
size_t FindOp(const Bytes& package, uint8_t opCode) {
    size_t at = 6;
    while (at + 2 <= package.size() && package[at] != opCode && package[at + 1] >= 2) {
        at += package[at + 1];
    }
    EXPECT_LT(at, package.size());
    return at;
}

// The variable record 0 of the blob, where its name starts.
size_t SetupRecordName(Bytes& blob) {
    EXPECT_EQ(IndexSetupData(blob.data(), blob.size()), EFI_SUCCESS);
    const VariableRecord* record = GetStoredVariableRecord(0);
    return reinterpret_cast<const uint8_t*>(record) - blob.data() + offsetof(VariableRecord, name);
}

// Each damage makes the driver refuse the whole blob, so it knows no setup variable, asks for no
// password and enters setup at once.
TEST_F(DamagedDataTest, ADamagedBlobIsRefused) {
    Bytes offset = Blob();
    PutWord(&offset, offsetof(SetupDataHeader, variableTableOffset), uint32_t(offset.size() + 4));
    Bytes truncated = Blob();
    truncated.resize(truncated.size() - 30);
    Bytes unterminated = Blob();
    size_t name = SetupRecordName(unterminated);
    std::fill(unterminated.begin() + name, unterminated.begin() + name + 80, 'x');
    const std::pair<const char*, Bytes> blobs[] = {
        {"offset.bin", offset}, {"truncated.bin", truncated}, {"unterminated.bin", unterminated}};
    for (const auto& [file, blob] : blobs) {
        SCOPED_TRACE(file);
        sim::BoardReplacements replacements;
        replacements.setupDataFile = WriteFile(file, blob);
        sim::SimulationResult result = Run(replacements, F2);
        EXPECT_EQ(result.outcome, sim::Outcome::Idle) << result.reason;
        size_t key = result.log.find("key F2");
        ASSERT_NE(key, std::string::npos) << result.log;
        EXPECT_NE(result.log.find("setup entered", key), std::string::npos) << result.log;
    }
}

// One control's IFR offset leads outside its package: the blob is taken, the password still
// asked for, and setup opens with that record's IFR left unbound.
TEST_F(DamagedDataTest, ABlobWithOneBrokenRecordStillOpensSetup) {
    Bytes blob = Blob();
    ASSERT_EQ(IndexSetupData(blob.data(), blob.size()), EFI_SUCCESS);
    ControlRecord* control = GetStoredControlRecord(GetStoredPageRecord(1), 0);
    ASSERT_NE(control, nullptr);
    size_t at = reinterpret_cast<uint8_t*>(control) - blob.data() + offsetof(ControlRecord, ifrOp);
    Bytes patched = Blob();
    PutWord(&patched, at, 0x00FFFFFF);
    sim::BoardReplacements replacements;
    replacements.setupDataFile = WriteFile("record.bin", patched);
    sim::SimulationResult result =
        Run(replacements, F2, sim::StopWhen::ScreenText, "Enter Password");
    EXPECT_EQ(result.outcome, sim::Outcome::ScreenText) << result.log;
    result = Run(replacements, INTO_SETUP);
    EXPECT_EQ(result.outcome, sim::Outcome::Idle) << result.reason;
    EXPECT_NE(result.log.find("setup entered"), std::string::npos) << result.log;
}

// Ops put right after the first form op of a package, its length field kept true.
Bytes AfterFirstForm(const Bytes& package, const Bytes& ops) {
    Bytes patched = package;
    size_t form = FindOp(patched, EFI_IFR_FORM_OP);
    patched.insert(patched.begin() + form + patched[form + 1], ops.begin(), ops.end());
    PutWord(&patched, 0, uint32_t(patched.size()));
    return patched;
}

// Packages the host's forms database would refuse, or that no compiler writes, reach the driver
// as given; its pages are then built from the IFR (the length no longer matches the blob's
// check) as far as it can be read, or bound as they are.
TEST_F(DamagedDataTest, DamagedFormPackagesStillOpenSetup) {
    const Bytes& main = compiled_.at("Main.ifr");
    Bytes zeroLength = main;
    zeroLength[6 + sizeof(EFI_IFR_FORM_SET) + 1] = 0;
    Bytes truncated(main.begin(), main.begin() + main.size() / 2);
    // A condition that is never ended, and one that needs 11 stack entries, where the driver
    // has 10.
    Bytes openCondition = AfterFirstForm(main, {EFI_IFR_SUPPRESS_IF_OP, 3, 0});
    Bytes deep = {EFI_IFR_SUPPRESS_IF_OP, 3, 0};
    for (int i = 0; i < 11; i++) {
        deep.insert(deep.end(), {EFI_IFR_EQ_ID_VAL_OP, 7, 0, 0, 1, 1, 0});
    }
    deep.insert(deep.end(), {EFI_IFR_END_IF_OP, 2});
    Bytes tooDeep = AfterFirstForm(main, deep);
    // A link to a form the form set does not hold, the length unchanged so the stored pages bind.
    Bytes missingForm = compiled_.at("Advanced.ifr");
    size_t link = FindOp(missingForm, EFI_IFR_REF_OP);
    missingForm[link + 2] = 0x77;
    missingForm[link + 3] = 0x77;
    const std::tuple<const char*, const char*, Bytes> packages[] = {
        {"Main", "zero-length.ifr", zeroLength},
        {"Main", "truncated.ifr", truncated},
        {"Main", "open-condition.ifr", openCondition},
        {"Main", "too-deep.ifr", tooDeep},
        {"Advanced", "missing-form.ifr", missingForm}};
    for (const auto& [formSet, name, bytes] : packages) {
        SCOPED_TRACE(name);
        sim::BoardReplacements replacements;
        replacements.formPackageFiles = {{formSet, WriteFile(name, bytes)}};
        sim::SimulationResult result = Run(replacements, INTO_SETUP);
        EXPECT_EQ(result.outcome, sim::Outcome::Idle) << result.reason;
        EXPECT_NE(result.log.find("setup entered"), std::string::npos) << result.log;
    }
}

// A form set the manifest keeps from installing (its driver absent on this machine) is not
// handed to the forms database; its precompiled pages stay unbound and setup opens without them.
TEST_F(DamagedDataTest, AFormSetNotInstalledIsLeftOutOfTheDatabase) {
    fs::path board = folder_ / "demo";
    fs::copy(sim::DemoBoardFolder(), board, fs::copy_options::recursive);
    std::ifstream in(board / "board.manifest");
    std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string power = "vfr = Power.vfr\n";
    size_t at = manifest.find(power);
    ASSERT_NE(at, std::string::npos);
    manifest.insert(at + power.size(), "install = no\n");
    std::ofstream(board / "board.manifest", std::ios::binary) << manifest;
    std::string message;
    std::optional<sim::Board> full = sim::LoadBoard(sim::DemoBoardFolder(), &message);
    std::optional<sim::Board> partial = sim::LoadBoard(board.string(), &message);
    ASSERT_TRUE(full && partial) << message;
    EXPECT_EQ(partial->formPackages.size() + 1, full->formPackages.size());
    // Power's pages are still in the blob: only what the platform installs differs.
    EXPECT_EQ(partial->volume, full->volume);
}

TEST_F(DamagedDataTest, AReplacementNamesAFormSetAndAFileThatExist) {
    sim::BoardReplacements replacements;
    replacements.formPackageFiles = {{"Nope", WriteFile("nope.ifr", compiled_.at("Main.ifr"))}};
    std::string message;
    EXPECT_FALSE(sim::LoadBoard(sim::DemoBoardFolder(), &message, replacements));
    EXPECT_EQ(message, "the board has no form set Nope\n");
    replacements.formPackageFiles.clear();
    replacements.setupDataFile = (folder_ / "missing.bin").string();
    EXPECT_FALSE(sim::LoadBoard(sim::DemoBoardFolder(), &message, replacements));
    EXPECT_EQ(message, "cannot read " + replacements.setupDataFile + "\n");
}

TEST(DamagedDataCommandLineTest, TakesTheReplacementsAndRefusesAHalfGivenOne) {
    std::string message;
    std::optional<sim::CommandLine> command = sim::ParseCommandLine(
        {"--setup-data", "blob.bin", "--form-package", "Main=a.ifr", "--form-package",
         "Boot=b.strings"},
        &message);
    ASSERT_TRUE(command) << message;
    EXPECT_EQ(command->replacements.setupDataFile, "blob.bin");
    using Files = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(command->replacements.formPackageFiles,
              (Files{{"Main", "a.ifr"}, {"Boot", "b.strings"}}));
    for (const char* value : {"Main", "=a.ifr", "Main="}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(sim::ParseCommandLine({"--form-package", value}, &message));
        EXPECT_EQ(message.rfind(std::string("bad value \"") + value + "\" for --form-package\n", 0), 0u)
            << message;
    }
    EXPECT_FALSE(sim::ParseCommandLine({"--setup-data"}, &message));
    EXPECT_EQ(message.rfind("missing value for --setup-data", 0), 0u) << message;
}

// The description's password item is the field the driver stores: the text as UTF-16, zero-filled
// to 40 bytes, then encoded as a whole.
TEST(MachinePasswordTest, EncodesTheFieldAsTheDriverStoresIt) {
    std::optional<Bytes> field = sim::EncodeMachinePassword("Secret1");
    ASSERT_TRUE(field);
    Bytes expected(PASSWORD_FIELD_SIZE, 0);
    for (size_t i = 0; i < 7; i++) {
        expected[2 * i] = static_cast<uint8_t>("Secret1"[i]);
    }
    EncodePasswordHook(expected.data(), expected.size());
    EXPECT_EQ(*field, expected);
    for (const char* text : {"", "has space", "twenty-one-characters", "abcdefghijklmnopqrstu"}) {
        EXPECT_FALSE(sim::EncodeMachinePassword(text)) << text;
    }
    EXPECT_TRUE(sim::EncodeMachinePassword("abcdefghijklmnopqrst"));
    sim::MachineError error;
    EXPECT_FALSE(sim::ParseMachine("variable Setup global nv,bs password:\"a b\"\n", &error));
    EXPECT_EQ(error.line, 1);
}

} // namespace
