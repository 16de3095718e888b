// What an operating system's tools ask of the boot manager, on whole boots of the demo board:
// BootCurrent around every start, BootOrder deciding which UEFI option boots first, inactive and
// hidden options, the one-time BootNext, and OsIndications asking for setup.
#include "sim/Simulator.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* PARTITION = "hd(1,gpt,0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30,2048,32768)";

constexpr const char* DISK = R"(
disk nvme gpt 5B0D4C2E-11A4-4F6B-9C1E-7A2D3B4C5D6E
partition ef00 0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30 32768 fat16 ESP
file EFI/A.efi loader
file EFI/B.efi loader
file EFI/C.efi loader
)";

constexpr const char* USB_STICK = R"(
disk usb removable fat12 STICK
file EFI/BOOT/BOOTX64.EFI loader
)";

// A 3-second time-out with UEFI boot first; the store lists Boot0000 first.
constexpr const char* SETUP =
    "variable Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt u16:3 at:396 u8:1 at:420\n";

// Boot#### of the loader `file` on the partition with the attributes and the loader's options.
std::string Option(int number, int attributes, const std::string& file,
                   const std::string& options) {
    char name[16];
    std::snprintf(name, sizeof(name), "Boot%04X", number);
    return std::string("variable ") + name + " global nv,bs,rt load-option " +
           std::to_string(attributes) + " \"" + file + "\" " + PARTITION + "/file(\\EFI\\" + file +
           ".efi) \"" + options + "\"\n";
}

// Three options whose loaders return an error, so that every start is seen, in store order.
std::string ThreeFailingOptions() {
    return Option(0, 1, "A", "status=14") + Option(1, 1, "B", "status=14") +
           Option(2, 1, "C", "status=14");
}

using scenario::DemoBoard;

class OsRequestsScenariosTest : public ::testing::Test {
protected:
    void Boot(const std::string& machineText, const std::string& keys = "",
              sim::StopWhen stopWhen = sim::StopWhen::Never) {
        std::string error;
        std::optional<sim::SimulationOptions> options =
            scenario::Options(std::string(DISK) + SETUP + machineText, keys, stopWhen, &error);
        ASSERT_TRUE(options.has_value()) << error;
        result_ = sim::Simulate(DemoBoard(), *options);
    }

    // The loaders in the order they were started ("A", "B", "BOOT\BOOTX64" ...).
    std::vector<std::string> Started() const {
        std::vector<std::string> started;
        const std::string START = "start \\EFI\\";
        for (size_t at = result_.log.find(START); at != std::string::npos;
             at = result_.log.find(START, at + 1)) {
            size_t from = at + START.size();
            started.push_back(result_.log.substr(from, result_.log.find(".", from) - from));
        }
        return started;
    }

    const host::Variable* Find(const std::u16string& name) const {
        return scenario::FindVariable(result_, name);
    }

    sim::SimulationResult result_;
};

using Loaders = std::vector<std::string>;

TEST_F(OsRequestsScenariosTest, BootOrderDecidesWhichUefiOptionStartsFirst) {
    Boot(ThreeFailingOptions() + "variable BootOrder global nv,bs,rt u16:2 u16:0 u16:1\n");
    EXPECT_EQ(Started(), (Loaders{"C", "A", "B"})) << result_.log;
    // Each start is framed by BootCurrent: written before it, deleted after it returned.
    size_t start = result_.log.find("start \\EFI\\C.efi");
    ASSERT_NE(start, std::string::npos);
    size_t written = result_.log.rfind("write BootCurrent global bs,rt size 2", start);
    EXPECT_NE(written, std::string::npos) << result_.log;
    EXPECT_EQ(result_.log.substr(written, start - written).find("write "), 0u) << result_.log;
    EXPECT_NE(result_.log.find("delete BootCurrent global", start), std::string::npos);
    EXPECT_EQ(Find(u"BootCurrent"), nullptr);
}

TEST_F(OsRequestsScenariosTest, InactiveAndApplicationOptionsAreNotStartedAndHiddenOnesAre) {
    // 0: not active; 1: active and hidden (LOAD_OPTION_HIDDEN, 0x8); 2: an active application
    // (LOAD_OPTION_CATEGORY_APP, 0x100), as a firmware's own menu is.
    Boot(Option(0, 0, "A", "status=14") + Option(1, 9, "B", "status=14") +
         Option(2, 0x101, "C", "status=14") +
         "variable BootOrder global nv,bs,rt u16:0 u16:1 u16:2\n");
    EXPECT_EQ(Started(), (Loaders{"B"})) << result_.log;
}

TEST_F(OsRequestsScenariosTest, BootNextStartsOnceBeforeEverythingAndIsGone) {
    Boot(std::string(USB_STICK) + ThreeFailingOptions() +
         "variable BootOrder global nv,bs,rt u16:0 u16:1 u16:2\n"
         "variable BootNext global nv,bs,rt u16:2\n");
    // Before the removable-media default file, and again in its place in the order; the stick's
    // loader returns success and ends the run.
    EXPECT_EQ(Started(), (Loaders{"C", "BOOT\\BOOTX64"})) << result_.log;
    size_t deleted = result_.log.find("delete BootNext global");
    EXPECT_NE(deleted, std::string::npos) << result_.log;
    EXPECT_LT(result_.log.find("read BootNext size 2"), deleted) << result_.log;
    EXPECT_LT(deleted, result_.log.find("start \\EFI\\C.efi")) << result_.log;
    EXPECT_EQ(Find(u"BootNext"), nullptr);
    ASSERT_NE(Find(u"BootOrder"), nullptr);
    EXPECT_EQ(Find(u"BootOrder")->data, (std::vector<uint8_t>{0, 0, 1, 0, 2, 0}));
}

TEST_F(OsRequestsScenariosTest, BootNextNamingAnInactiveOptionStillBootsIt) {
    Boot(Option(0, 1, "A", "status=14") + Option(1, 0, "B", "status=14") +
         "variable BootNext global nv,bs,rt u16:1\n");
    EXPECT_EQ(Started(), (Loaders{"B", "A"})) << result_.log;
}

TEST_F(OsRequestsScenariosTest, AMalformedBootNextIsDeletedAndTheNormalOrderBoots) {
    const std::string CASES[] = {
        "variable BootNext global nv,bs,rt u8:1\n",
        "variable BootNext global nv,bs,rt hex:010000\n",
        "variable BootNext global nv,bs,rt zeros:32000\n",
        // Names no option; names one that does not parse.
        "variable BootNext global nv,bs,rt u16:5\n",
        "variable BootNext global nv,bs,rt u16:3\nvariable Boot0003 global nv,bs,rt hex:0100ff\n",
        // Not readable at run time: no operating system wrote it.
        "variable BootNext global nv,bs u16:1\n",
        "variable BootNext global bs u16:1\n",
    };
    for (const std::string& bootNext : CASES) {
        SCOPED_TRACE(bootNext);
        Boot(Option(0, 1, "A", "") + Option(1, 1, "B", "") + bootNext);
        EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.log;
        EXPECT_EQ(Started(), (Loaders{"A"})) << result_.log;
        EXPECT_EQ(Find(u"BootNext"), nullptr) << result_.log;
    }
}

TEST_F(OsRequestsScenariosTest, OsIndicationsOpensSetupAtOnceAndLosesOnlyItsBit) {
    // The fixture's 3-second time-out, and one that waits for a key.
    const std::string TIMEOUTS[] = {
        "", "variable Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt u16:0xFFFF at:420\n"};
    for (const std::string& timeout : TIMEOUTS) {
        SCOPED_TRACE(timeout);
        // Boot to setup (bit 0) with a bit of another request beside it.
        Boot(timeout + Option(0, 1, "A", "") + "variable OsIndications global nv,bs,rt u64:0x41\n",
             "", sim::StopWhen::Setup);
        EXPECT_EQ(result_.outcome, sim::Outcome::Setup) << result_.log;
        EXPECT_EQ(result_.log.find("   3."), std::string::npos) << "waited:\n" << result_.log;
        EXPECT_TRUE(Started().empty()) << result_.log;
        const host::Variable* indications = Find(u"OsIndications");
        ASSERT_NE(indications, nullptr);
        EXPECT_EQ(indications->data, (std::vector<uint8_t>{0x40, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(indications->attributes, 7u);
        const host::Variable* supported = Find(u"OsIndicationsSupported");
        ASSERT_NE(supported, nullptr);
        EXPECT_EQ(supported->data, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(supported->attributes, 6u);
    }
}

TEST_F(OsRequestsScenariosTest, OsIndicationsOfAnotherSizeOrWithoutTheBitBootsNormally) {
    const std::string CASES[] = {
        "variable OsIndications global nv,bs,rt u32:1\n",
        "variable OsIndications global nv,bs,rt hex:010000000000000000\n",
        "variable OsIndications global nv,bs,rt u64:0x40\n",
    };
    for (const std::string& indications : CASES) {
        SCOPED_TRACE(indications);
        Boot(Option(0, 1, "A", "") + indications);
        EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.log;
        EXPECT_EQ(Started(), (Loaders{"A"})) << result_.log;
        EXPECT_EQ(result_.log.find("write OsIndications "), std::string::npos) << result_.log;
    }
}

TEST_F(OsRequestsScenariosTest, OsIndicationsSupportedIsWrittenOnlyWhenItDiffers) {
    struct Case {
        const char* stored;
        bool written;
    };
    const Case CASES[] = {
        {"", true},
        {"variable OsIndicationsSupported global bs,rt u64:1\n", false},
        {"variable OsIndicationsSupported global bs,rt u64:0xFF\n", true},
        {"variable OsIndicationsSupported global nv,bs,rt u64:1\n", true},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.stored);
        Boot(Option(0, 1, "A", "") + row.stored);
        EXPECT_EQ(result_.log.find("write OsIndicationsSupported global bs,rt size 8") !=
                      std::string::npos,
                  row.written)
            << result_.log;
        const host::Variable* supported = Find(u"OsIndicationsSupported");
        ASSERT_NE(supported, nullptr);
        EXPECT_EQ(supported->data, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(supported->attributes, 6u);
    }
}

TEST_F(OsRequestsScenariosTest, AFlowThatBootsAtOnceWinsOverOsIndications) {
    Boot(Option(0, 1, "A", "") + "variable OsIndications global nv,bs,rt u64:1\n" +
         "variable BootFlow EF152FB4-7B2F-427D-BDB4-7E0A05826E64 bs,rt u32:5\n");
    EXPECT_EQ(result_.outcome, sim::Outcome::Booted) << result_.log;
    EXPECT_EQ(Started(), (Loaders{"A"})) << result_.log;
}

} // namespace
