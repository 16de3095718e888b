// Whole boots of the demo board on machines described as bootsim reads them, run headless in
// virtual time and asserted on the final screen, the variables and the boot log.
#include "sim/Simulator.h"

#include "platform/host/Utf8.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The hd() node of Boot0000 repeats the GUID and the 32768 size of the partition line, so a change
// to one has to be made in the other. Partition and file lines belong to the disk above them,
// which fixes their order. Text starts and ends with a line break, so these fragments can be
// joined without gluing two lines together.
constexpr const char* NVME_DISK = R"(
disk nvme gpt 5B0D4C2E-11A4-4F6B-9C1E-7A2D3B4C5D6E
partition ef00 0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30 32768 fat16 ESP
file EFI/DemoOS/OsLoader.efi loader
file EFI/DemoOS/Recovery.efi loader
variable Boot0000 global nv,bs,rt load-option 1 "Demo OS" hd(1,gpt,0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30,2048,32768)/file(\EFI\DemoOS\OsLoader.efi) "demo-os quiet"
variable BootOrder global nv,bs,rt u16:0
)";

// Carries a loader at the removable-media path and no boot option, so it can be started only by
// the fallback.
constexpr const char* USB_STICK = R"(
disk usb removable fat12 STICK
file EFI/BOOT/BOOTX64.EFI loader
)";

// One device of each class, with the hard disk first: that order decides which one boots when the
// setup variable names no class.
constexpr const char* LEGACY_DEVICES = R"(
bbs harddisk "SATA HDD: Legacy Disk 0"
bbs cdrom "SATA CD-ROM: DVD Drive"
bbs floppy "Floppy Drive A:"
)";

// The setup variable with a 3-second time-out, UEFI boot first or not, and a device-class
// order (offset 334).
std::string SetupVariable(bool uefiFirst, int firstClass = 0) {
    // Items are laid out in rising offsets, and at: fills the gap with zeros. SetupVariable(false,
    // 2) gives 3, 0 at the start, 2 at offset 334, 0 at offset 396 and zeros up to a total of 420
    // bytes. An item added here must go in at its place by offset, since at: cannot move
    // backwards.
    return "variable Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt u16:3 at:334 u8:" +
           std::to_string(firstClass) + " at:396 u8:" + (uefiFirst ? "1" : "0") + " at:420\n";
}

using scenario::DemoBoard;

class BootScenariosTest : public ::testing::Test {
protected:
    sim::SimulationResult Boot(const std::string& machineText, const std::string& keys = "",
                               sim::StopWhen stopWhen = sim::StopWhen::Never) {
        // Every scenario is over within the minute of virtual time a run has; a longer one is a
        // fault.
        std::string error;
        std::optional<sim::SimulationOptions> parsed =
            scenario::Options(machineText, keys, stopWhen, &error);
        EXPECT_TRUE(parsed.has_value()) << error;
        sim::SimulationOptions options = parsed.value_or(sim::SimulationOptions{});
        options.variableFile = variableFile_;
        options.fresh = fresh_;
        options.hang.calls = hangCalls_;
        options.continueAfterImage = continueAfterImage_;
        result_ = sim::Simulate(DemoBoard(), options);
        return result_;
    }

    // Joins the rows with line breaks, so a search for a message finds it only if it stands within
    // one row.
    std::string Screen() const {
        std::string text;
        for (const std::u16string& row : result_.screen) {
            text += host::Utf16ToUtf8(row) + "\n";
        }
        return text;
    }

    // The log's lines from the first that holds `text`; empty when none does.
    std::string LogFrom(const std::string& text) const {
        // The cut is made at the match itself, so a time stamp in front of the text is not part of
        // the result.
        size_t position = result_.log.find(text);
        // With an empty result the caller's next search finds nothing, so a missing log entry
        // fails the expectation there.
        return position == std::string::npos ? std::string() : result_.log.substr(position);
    }

    const host::Variable* Find(const std::u16string& name) const {
        return scenario::FindVariable(result_, name);
    }

    sim::SimulationResult result_;
    std::string variableFile_;
    bool fresh_ = false;
    uint64_t hangCalls_ = sim::HangLimits{}.calls;
    bool continueAfterImage_ = false;
};

TEST_F(BootScenariosTest, TheTimeOutRunsOutAndTheNvmeLoaderStartsWithItsLoadOptions) {
    Boot(std::string(NVME_DISK) + LEGACY_DEVICES + SetupVariable(true));
    EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << "\n" << result_.log;
    EXPECT_NE(result_.log.find("   3.0"), std::string::npos) << result_.log;
    EXPECT_NE(result_.log.find("start \\EFI\\DemoOS\\OsLoader.efi options \"demo-os quiet\""),
              std::string::npos)
        << result_.log;
    EXPECT_NE(Screen().find("TESTLOADER: load options demo-os quiet"), std::string::npos)
        << Screen();
    // The short-form path reached the partition of the NVMe disk.
    EXPECT_NE(Screen().find("/NVMe(0x1,"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("/HD(1,GPT,0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30,0x800,0x8000)/"),
              std::string::npos)
        << Screen();
}

// Boot0000 is valid and stands in BootOrder, yet the stick goes first. The fallback has no option
// behind it, so the loader is started with empty options.
TEST_F(BootScenariosTest, AUsbStickBootsThroughTheRemovableMediaFallbackFirst) {
    Boot(std::string(NVME_DISK) + USB_STICK + LEGACY_DEVICES + SetupVariable(true));
    EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.log;
    EXPECT_NE(result_.log.find("start \\EFI\\BOOT\\BOOTX64.EFI options \"\""), std::string::npos)
        << result_.log;
    // The disk's loader must not appear in the log at all, not even as a later attempt.
    EXPECT_EQ(result_.log.find("OsLoader.efi"), std::string::npos) << result_.log;
}

TEST_F(BootScenariosTest, F2DuringTheWaitEntersSetupBeforeTheTimeOut) {
    Boot(std::string(NVME_DISK) + SetupVariable(true), "wait 1s F2", sim::StopWhen::Setup);
    EXPECT_EQ(result_.outcome, sim::Outcome::Setup) << result_.log;
    // Searching from the key press onwards proves the order: setup is entered after F2, not before
    // it.
    EXPECT_NE(LogFrom("key F2").find("setup entered"), std::string::npos) << result_.log;
    // An entry stamped 1.0-something, well short of the 3 seconds of the time-out, shows that the
    // key was taken during the wait.
    EXPECT_NE(result_.log.find("   1.0"), std::string::npos) << result_.log;
    // An image start is logged as "start " and a path, so its absence means that no loader ran.
    EXPECT_EQ(result_.log.find("start "), std::string::npos) << result_.log;
    // Without a display the boot-time messages are on the text screen: the firmware's first
    // line, then the setup request.
    std::string screen = Screen();
    size_t first = screen.find("Demo Desktop Board Firmware  Version DB.0100");
    EXPECT_NE(first, std::string::npos) << screen;
    EXPECT_GT(screen.find("Entering Setup..."), first) << screen;
}

TEST_F(BootScenariosTest, TheLogoHidesTheMessagesUntilTabTakesItDown) {
    // The graphics line gives this machine a display, which is what makes the messages disappear
    // behind the logo.
    const std::string machine = std::string("graphics 800x600\n") + NVME_DISK + SetupVariable(true);
    Boot(machine, "wait 1s F2", sim::StopWhen::Setup);
    EXPECT_EQ(result_.outcome, sim::Outcome::Setup) << result_.log;
    EXPECT_EQ(Screen().find("Entering Setup..."), std::string::npos) << Screen();
    // Tab comes at 1 second and F2 about a second later, both still inside the 3-second wait.
    // Longer waits here would let the time-out boot the disk first.
    Boot(machine, "wait 1s Tab wait 1s F2", sim::StopWhen::Setup);
    EXPECT_EQ(result_.outcome, sim::Outcome::Setup) << result_.log;
    EXPECT_NE(Screen().find("Entering Setup..."), std::string::npos) << Screen();
}

// The disk has a loader and a boot option, so the halt is owed to the variable named 67 and not to
// a lack of something to boot.
TEST_F(BootScenariosTest, TheJumperInConfigurePositionRefusesToBoot) {
    Boot(std::string(NVME_DISK) + SetupVariable(true) +
         "variable 67 EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt u16:1\n");
    EXPECT_EQ(result_.outcome, sim::Outcome::Halted) << result_.reason << "\n" << result_.log;
    EXPECT_NE(Screen().find("reinstall the jumper in Normal mode position"), std::string::npos)
        << Screen();
    EXPECT_EQ(result_.log.find("start "), std::string::npos) << result_.log;
}

TEST_F(BootScenariosTest, ALoggedWarningIsShownUntilEnter) {
    // The setup variable turns the warnings screen on (offset 251).
    const std::string machine = std::string(NVME_DISK) + "warning 8\n" +
                                "variable Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt "
                                "u16:3 at:251 u8:1 at:396 u8:1 at:420\n";
    // Enter dismisses the warning after 2 seconds and the boot goes on to the disk.
    Boot(machine, "wait 2s Enter");
    EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << "\n" << result_.log;
    // The same machine without a key: the run would stop at a boot, but the warning screen does
    // not time out, so it lasts until the limit of 60 virtual seconds.
    Boot(machine, "", sim::StopWhen::Booted);
    EXPECT_EQ(result_.outcome, sim::Outcome::TimeLimit) << result_.log;
    EXPECT_NE(Screen().find("WARNING : The processor fan is running below its minimum speed."),
              std::string::npos)
        << Screen();
    EXPECT_NE(Screen().find("Press <Enter> to Continue."), std::string::npos) << Screen();
}

TEST_F(BootScenariosTest, HotKeysSetTheirFlows) {
    struct Case {
        const char* key;
        uint32_t flow;
    };
    // Values are written in hexadecimal but the log prints them in decimal: 0x1001 appears as
    // "flow 4097" and 0x1002 as "flow 4098".
    const Case CASES[] = {{"F10", 6}, {"F12", 0x1001}, {"F7", 0x1002}};
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.key);
        Boot(std::string(NVME_DISK) + SetupVariable(true), std::string("wait 1s ") + row.key);
        // The flow has to be logged after the key press; a flow set earlier in the boot does not
        // count.
        EXPECT_NE(LogFrom(std::string("key ") + row.key).find("flow " + std::to_string(row.flow)),
                  std::string::npos)
            << result_.log;
        const host::Variable* flow = Find(u"BootFlow");
        ASSERT_NE(flow, nullptr);
        // The variable holds four bytes, lowest first: 0x1001 becomes 01 10 00 00. The upper two
        // are fixed at zero, so a flow above 0xFFFF would need them computed as well.
        std::vector<uint8_t> expected = {static_cast<uint8_t>(row.flow),
                                         static_cast<uint8_t>(row.flow >> 8), 0, 0};
        EXPECT_EQ(flow->data, expected);
    }
}

// BootFlow already holds 2 when the board starts. F12 alone would have set 4097, so neither the
// log nor the variable may show that value.
TEST_F(BootScenariosTest, AFlowInBootFlowWinsOverAHotKey) {
    Boot(std::string(NVME_DISK) + SetupVariable(true) +
             "variable BootFlow EF152FB4-7B2F-427D-BDB4-7E0A05826E64 bs,rt u32:2\n",
         "F12");
    EXPECT_EQ(result_.log.find("flow 4097"), std::string::npos) << result_.log;
    const host::Variable* flow = Find(u"BootFlow");
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->data, (std::vector<uint8_t>{2, 0, 0, 0}));
}

// The NVMe disk and the stick both hold UEFI loaders, so these boots also show that the legacy
// devices are preferred to them when the switch is off.
TEST_F(BootScenariosTest, WithUefiFirstOffTheFirstLegacyClassBoots) {
    struct Case {
        int firstClass;
        const char* device;
    };
    // Class codes: 1 hard disk, 2 CD-ROM, 4 floppy; 0 leaves the table order.
    const Case CASES[] = {
        {0, "SATA HDD: Legacy Disk 0"}, {2, "SATA CD-ROM: DVD Drive"}, {4, "Floppy Drive A:"}};
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.firstClass);
        Boot(std::string(NVME_DISK) + USB_STICK + LEGACY_DEVICES +
             SetupVariable(false, row.firstClass));
        EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.log;
        EXPECT_EQ(result_.reason, std::string("legacy boot of ") + row.device);
        // Legacy boots do not log an image start, so a "start " would mean that a UEFI loader was
        // tried on the way.
        EXPECT_EQ(result_.log.find("start "), std::string::npos) << result_.log;
    }
}

TEST_F(BootScenariosTest, NoBootableDeviceShowsTheMessageAndHalts) {
    // With UEFI boot first the removable-media fallback and the options find nothing either.
    const std::string MACHINES[] = {SetupVariable(true), SetupVariable(false)};
    for (const std::string& machine : MACHINES) {
        SCOPED_TRACE(machine);
        Boot(machine);
        EXPECT_EQ(result_.outcome, sim::Outcome::Halted) << result_.reason << "\n" << result_.log;
        EXPECT_NE(Screen().find("A bootable device has not been detected."), std::string::npos)
            << Screen();
    }
}

TEST_F(BootScenariosTest, AFailedStartFallsBackToTheNextOption) {
    Boot(std::string(NVME_DISK) + SetupVariable(true) +
         "variable Boot0000 global nv,bs,rt load-option 1 \"Demo OS\" "
         "hd(1,gpt,0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30,2048,32768)/"
         "file(\\EFI\\DemoOS\\OsLoader.efi)"
         " \"status=14\"\n"
         "variable Boot0001 global nv,bs,rt load-option 1 \"Recovery\" "
         "hd(1,gpt,0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30,2048,32768)/"
         "file(\\EFI\\DemoOS\\Recovery.efi)"
         " \"recovery\"\n"
         "variable BootOrder global nv,bs,rt u16:0 u16:1\n");
    EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.log;
    std::string failed = LogFrom("options \"status=14\"");
    ASSERT_FALSE(failed.empty()) << result_.log;
    EXPECT_NE(failed.find("image returned EFI_NOT_FOUND"), std::string::npos) << failed;
    EXPECT_NE(failed.find("Recovery.efi options \"recovery\""), std::string::npos) << failed;
}

TEST_F(BootScenariosTest, AnUnchangedBootWritesNoNonVolatileVariable) {
    Boot(std::string(NVME_DISK) + USB_STICK + LEGACY_DEVICES + SetupVariable(true));
    EXPECT_EQ(result_.outcome, sim::Outcome::Booted);
    // Some variables are written even on a plain boot. Without this check the next one would also
    // pass on a log that records no writes.
    EXPECT_NE(result_.log.find("write "), std::string::npos) << result_.log;
    // Written variables are logged with their attributes, so " nv" would show a write that
    // outlasts the boot.
    EXPECT_EQ(result_.log.find(" nv"), std::string::npos) << result_.log;
}

TEST_F(BootScenariosTest, TheVariableFileKeepsTheStoreFromRunToRun) {
    // Other builds on the machine run this test too: the file is this process's own.
    variableFile_ = ::testing::TempDir() + "bootsim-scenario-" + std::to_string(getpid()) + ".vars";
    std::filesystem::remove(variableFile_);
    // The option list has no BootOrder, so the first boot writes one.
    const std::string machine = std::string(NVME_DISK) + SetupVariable(true) +
                                "variable Mark EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt ";
    const std::string withoutOrder = machine.substr(0, machine.find("variable BootOrder")) +
                                     machine.substr(machine.find("variable Setup"));
    Boot(withoutOrder + "u8:1\n");
    EXPECT_NE(result_.log.find("write BootOrder global nv,bs,rt size 2 0000"), std::string::npos)
        << result_.log;
    // The second run starts from the file: the order is there, and the description's changed
    // preset is not applied.
    Boot(withoutOrder + "u8:2\n");
    EXPECT_EQ(result_.log.find("write BootOrder"), std::string::npos) << result_.log;
    ASSERT_NE(Find(u"Mark"), nullptr);
    EXPECT_EQ(Find(u"Mark")->data, std::vector<uint8_t>{1});
    fresh_ = true;
    Boot(withoutOrder + "u8:2\n");
    ASSERT_NE(Find(u"Mark"), nullptr);
    EXPECT_EQ(Find(u"Mark")->data, std::vector<uint8_t>{2});
    EXPECT_NE(result_.log.find("write BootOrder"), std::string::npos) << result_.log;
    // A damaged file is refused, not silently replaced.
    fresh_ = false;
    std::ofstream(variableFile_, std::ios::trunc) << "not a store";
    Boot(withoutOrder + "u8:2\n");
    EXPECT_EQ(result_.outcome, sim::Outcome::Failed);
    EXPECT_NE(result_.reason.find("damaged"), std::string::npos) << result_.reason;
    std::filesystem::remove(variableFile_);
}

TEST_F(BootScenariosTest, ARunCanGoOnAfterAnImageReturns) {
    continueAfterImage_ = true;
    Boot(std::string(NVME_DISK) + LEGACY_DEVICES + SetupVariable(true));
    EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.log;
    // The loader returned, and the boot manager went on to the legacy devices.
    EXPECT_NE(LogFrom("image returned success").find("legacy boot of SATA HDD: Legacy Disk 0"),
              std::string::npos)
        << result_.log;
    EXPECT_EQ(result_.reason, "legacy boot of SATA HDD: Legacy Disk 0");
}

TEST_F(BootScenariosTest, ThePlatformCallsTheBootManagersSlotsAtItsTimes) {
    Boot(std::string(NVME_DISK) + SetupVariable(true) +
             "at 500ms print \"Platform message\"\n"
             "at 1s hide-logo\n"
             "at 1500ms print-in-place \"Counting 1\" 1\n"
             "at 2s print-in-place \"Counting 2\" 1\n",
         "", sim::StopWhen::Booted);
    EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.log;
    EXPECT_NE(result_.log.find("0.500s platform PrintBootMessage \"Platform message\": "
                               "EFI_SUCCESS"),
              std::string::npos)
        << result_.log;
    EXPECT_NE(result_.log.find("1.000s platform HideBootLogo: "), std::string::npos) << result_.log;
    EXPECT_NE(result_.log.find("\"Counting 2\" mode 1: EFI_SUCCESS"), std::string::npos)
        << result_.log;
}

} // namespace
