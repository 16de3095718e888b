// The F10 boot menu on the demo board, run headless in virtual time on a machine with two UEFI
// loaders and a legacy hard-disk group: what it lists, what Enter starts, what Escape leaves, and
// its screen at 80 and 100 columns against the golden grids (rewritten like the other goldens,
// with BOOTSIM_UPDATE_GOLDENS set).
#include "boot/BootOrder.h"
#include "bootflow/BootMenu.h"
#include "bootflow/BootState.h"
#include "core/Globals.h"
#include "efi/RuntimeServices.h"
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "forms/SetupData.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "sim/KeyScript.h"
#include "sim/ScreenGrid.h"
#include "sim/Simulator.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string GOLDEN_FOLDER = sim::SourceFolder() + "/tests/scenarios/golden/";
const std::string MACHINE = GOLDEN_FOLDER + "machines/boot-menu.desc";

using scenario::DemoBoard;
using scenario::ReadText;

// The machine with its console offering `modes` instead of 80x25 only.
std::string MachineText(const std::string& modes) {
    std::string text = ReadText(MACHINE);
    const std::string line = "text-modes 80x25\n";
    size_t at = text.find(line);
    if (at != std::string::npos) {
        text.replace(at, line.size(), "text-modes " + modes + "\n");
    }
    return text;
}

class BootMenuScenariosTest : public ::testing::Test {
protected:
    void Run(const std::string& keys, sim::StopWhen stopWhen,
             const std::string& machineText = MachineText("80x25")) {
        std::string error;
        std::optional<sim::SimulationOptions> options =
            scenario::Options(machineText, keys, stopWhen, &error);
        ASSERT_TRUE(options.has_value()) << error;
        options->log.textOutput = false;
        result_ = sim::Simulate(DemoBoard(), *options);
    }

    bool Logged(const std::string& text) const {
        return result_.log.find(text) != std::string::npos;
    }

    // The row that holds the text, or -1.
    int RowOf(const std::string& text) const { return scenario::ScreenRowOf(result_.screen, text); }

    sim::ScreenGrid Grid() const { return sim::ScreenGrid{result_.screen, result_.attributes}; }

    sim::SimulationResult result_;
};

TEST_F(BootMenuScenariosTest, F10DuringTheTimeOutListsEveryBootDeviceOnOnePage) {
    Run("wait 1s F10", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason << result_.log;
    EXPECT_TRUE(Logged("key F10\n"));
    EXPECT_TRUE(Logged("flow 6")) << result_.log;
    EXPECT_GE(RowOf("Boot Menu"), 0);
    // The UEFI options in boot order, then the devices of the legacy group.
    int first = RowOf("Demo OS");
    ASSERT_GE(first, 0);
    EXPECT_EQ(RowOf("Second Loader"), first + 1);
    EXPECT_EQ(RowOf("Please select the boot device:"), first - 2);
    EXPECT_EQ(RowOf("Enter to boot"), first + 5);
    EXPECT_FALSE(Logged("start \\EFI")) << result_.log;
}

TEST_F(BootMenuScenariosTest, EnterOnTheSecondEntryStartsIt) {
    Run("wait 1s F10 Down Enter", sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    EXPECT_TRUE(Logged("write BootCurrent global bs,rt size 2 0100")) << result_.log;
    EXPECT_TRUE(Logged("start \\EFI\\Tools\\Second.efi options \"second\"")) << result_.log;
    EXPECT_FALSE(Logged("start \\EFI\\DemoOS")) << result_.log;
}

TEST_F(BootMenuScenariosTest, EscapeGoesOnWithTheNormalBoot) {
    Run("wait 1s F10 Escape", sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    EXPECT_TRUE(Logged("start \\EFI\\DemoOS\\OsLoader.efi")) << result_.log;
    EXPECT_FALSE(Logged("start \\EFI\\Tools")) << result_.log;
}

// Only Up, Down, Enter and Escape count: the other keys leave the screen as it was, and setup's
// hot keys do not reach the menu.
TEST_F(BootMenuScenariosTest, OtherKeysDoNothing) {
    Run("wait 1s F10", sim::StopWhen::Idle);
    sim::ScreenGrid before = Grid();
    Run("wait 1s F10 Left Right Tab \"b\" F9 F10 F2", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason;
    EXPECT_EQ(sim::CompareScreenGrids(before, Grid()), "");
    EXPECT_FALSE(Logged("write Setup "));
}

// Leaving the menu puts setup's tables back: with nothing to boot, the setup that opens after the
// failed attempt shows its own pages, with the key hints the menu had blanked.
TEST_F(BootMenuScenariosTest, SetupAfterTheMenuShowsItsOwnPagesAndKeyHints) {
    Run("wait 1s F10 Escape wait 2s", sim::StopWhen::Idle, "no-legacy-bios\ntext-modes 80x25\n");
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason << result_.log;
    EXPECT_TRUE(Logged("flow 6")) << result_.log;
    EXPECT_GE(RowOf("Main  Advanced  Security"), 0);
    EXPECT_GE(RowOf("F10  Save and exit"), 0);
    EXPECT_LT(RowOf("Boot Menu"), 0);
}

// Opens the menu straight from the boot-time wait `cycles` times, typing `keys` into each; what
// each cycle returned and left behind is kept.
class MenuCycles {
public:
    MenuCycles(int cycles, std::vector<EFI_INPUT_KEY> keys, bool forced)
        : cycles_(cycles), keys_(std::move(keys)), forced_(forced) {}

    void operator()(host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        if (inMenu_) {
            if (inspect && !inspected_) {
                inspect();
                inspected_ = true;
            }
            TypeNextKey(firmware);
            return;
        }
        if (firmware.now() < sim::SECOND) {
            return;
        }
        levels.push_back(firmware.poolStats().liveBytes);
        strings.push_back(scenario::HiiStrings(firmware));
        ForcedSetupFlow = forced_;
        for (int i = 0; i < cycles_; i++) {
            if (beforeVisit) {
                beforeVisit(i);
            }
            pending_ = keys_;
            inMenu_ = true;
            statuses.push_back(RunBootMenu(nullptr));
            inMenu_ = false;
            levels.push_back(firmware.poolStats().liveBytes);
            strings.push_back(scenario::HiiStrings(firmware));
            tablesRestored = tablesRestored && PageBase == nullptr && ControlArea == nullptr &&
                             CurrentPageTable == StoredPageTable &&
                             FirstFormSetRecord == StoredFirstFormSetRecord &&
                             TheApplication == nullptr;
        }
        ForcedSetupFlow = FALSE;
        sim::EndSimulation(sim::Outcome::Quit, "cycles done");
    }

    std::vector<uint64_t> levels;
    // The strings of the HII database at the same moments as the levels.
    std::vector<size_t> strings;
    std::vector<EFI_STATUS> statuses;
    bool tablesRestored = true;
    // Called once, at the menu's first wait for a key.
    std::function<void()> inspect;
    // Called before each visit with its number, from 0.
    std::function<void(int)> beforeVisit;
    // The console's rows of each visit, as they stand when its last key is typed.
    std::vector<std::vector<std::u16string>> screens;

private:
    void TypeNextKey(host::Firmware& firmware) {
        if (pending_.empty() || firmware.now() - lastPush_ < sim::KEY_GAP) {
            return;
        }
        lastPush_ = firmware.now();
        if (pending_.size() == 1) {
            screens.emplace_back();
            for (uint32_t row = 0; row < firmware.console().rows(); row++) {
                screens.back().push_back(firmware.console().rowText(row));
            }
        }
        firmware.keyboard().pushKey(pending_.front());
        pending_.erase(pending_.begin());
    }

    int cycles_;
    std::vector<EFI_INPUT_KEY> keys_;
    bool forced_;
    bool inMenu_ = false;
    bool inspected_ = false;
    std::vector<EFI_INPUT_KEY> pending_;
    uint64_t lastPush_ = 0;
};

constexpr EFI_INPUT_KEY DOWN = {SCAN_DOWN, 0};
constexpr EFI_INPUT_KEY ENTER = {0, u'\r'};
constexpr EFI_INPUT_KEY ESCAPE = {SCAN_ESC, 0};

// A run of the machine at 80x25 without a key script, `cycles` typing into each visit.
sim::SimulationResult RunCycles(const std::shared_ptr<MenuCycles>& cycles) {
    std::string error;
    std::optional<sim::SimulationOptions> options =
        scenario::Options(MachineText("80x25"), "", sim::StopWhen::Never, &error);
    if (!options) {
        ADD_FAILURE() << error;
        return {};
    }
    options->liveInput = [cycles](host::Firmware& firmware) { (*cycles)(firmware); };
    return sim::Simulate(DemoBoard(), *options);
}

// Everything the menu builds goes again when it is left, and setup's own tables are current
// again. What stays is the platform's: the data hub's record of each setup-entry progress code,
// so every visit costs the same few bytes, and no more. The names of the device lines are added
// to the HII database on the first visit only: it cannot remove a string, and later visits show
// the same names under the same tokens.
TEST_F(BootMenuScenariosTest, TenVisitsCostTheSameAndPutTheStoredTablesBack) {
    auto cycles = std::make_shared<MenuCycles>(10, std::vector<EFI_INPUT_KEY>{DOWN, ESCAPE}, false);
    result_ = RunCycles(cycles);
    ASSERT_EQ(result_.outcome, sim::Outcome::Quit) << result_.reason << result_.log;
    ASSERT_EQ(cycles->levels.size(), 11u);
    // The first visit also does setup entry's one-time work.
    uint64_t perVisit = cycles->levels[2] - cycles->levels[1];
    EXPECT_LT(perVisit, 512u);
    for (size_t i = 2; i < cycles->levels.size(); i++) {
        EXPECT_EQ(cycles->levels[i] - cycles->levels[i - 1], perVisit) << "visit " << i;
    }
    ASSERT_EQ(cycles->strings.size(), 11u);
    EXPECT_GT(cycles->strings[1], cycles->strings[0]);
    for (size_t i = 2; i < cycles->strings.size(); i++) {
        EXPECT_EQ(cycles->strings[i], cycles->strings[1]) << "visit " << i;
    }
    for (EFI_STATUS status : cycles->statuses) {
        EXPECT_EQ(status, EFI_SUCCESS);
    }
    EXPECT_TRUE(cycles->tablesRestored);
}

bool ShowsLine(const std::vector<std::u16string>& screen, const std::u16string& text) {
    for (const std::u16string& row : screen) {
        if (row.find(text) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> ReadBootOption(const CHAR16* name) {
    std::vector<uint8_t> option(512);
    UINTN size = option.size();
    UINT32 attributes = 0;
    EXPECT_EQ(RuntimeServices->GetVariable(const_cast<CHAR16*>(name), &EFI_GLOBAL_VARIABLE,
                                           &attributes, &size, option.data()),
              EFI_SUCCESS);
    option.resize(size);
    return option;
}

// The load option with another description, its attributes, paths and optional data as they
// were (UEFI 2.x, load options: attributes, path-list length, description, paths, data).
void WriteBootOption(const CHAR16* name, std::vector<uint8_t> option,
                     const std::u16string& description) {
    constexpr size_t DESCRIPTION = 6;
    size_t end = DESCRIPTION;
    while (end + 1 < option.size() && (option[end] != 0 || option[end + 1] != 0)) {
        end += 2;
    }
    std::vector<uint8_t> text;
    for (char16_t unit : description + u'\0') {
        text.push_back(static_cast<uint8_t>(unit));
        text.push_back(static_cast<uint8_t>(unit >> 8));
    }
    option.erase(option.begin() + DESCRIPTION, option.begin() + end + 2);
    option.insert(option.begin() + DESCRIPTION, text.begin(), text.end());
    constexpr UINT32 ATTRIBUTES =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    ASSERT_EQ(RuntimeServices->SetVariable(const_cast<CHAR16*>(name), &EFI_GLOBAL_VARIABLE,
                                           ATTRIBUTES, option.size(), option.data()),
              EFI_SUCCESS);
}

// Between visits an option is renamed, then another added, as the boot manager finds them at its
// next run: each visit lists the names as they then stand, and each new name costs one string.
TEST_F(BootMenuScenariosTest, ARenamedOrAddedBootOptionShowsItsNameOnTheNextVisit) {
    auto cycles = std::make_shared<MenuCycles>(4, std::vector<EFI_INPUT_KEY>{DOWN, ESCAPE}, false);
    cycles->beforeVisit = [](int visit) {
        if (visit == 1) {
            WriteBootOption(u"Boot0001", ReadBootOption(u"Boot0001"), u"Renamed Loader");
        } else if (visit == 2) {
            WriteBootOption(u"Boot0003", ReadBootOption(u"Boot0001"), u"Third Loader");
        } else {
            return;
        }
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    };
    result_ = RunCycles(cycles);
    ASSERT_EQ(result_.outcome, sim::Outcome::Quit) << result_.reason << result_.log;
    ASSERT_EQ(cycles->screens.size(), 4u);
    EXPECT_TRUE(ShowsLine(cycles->screens[0], u"  Second Loader"));
    EXPECT_FALSE(ShowsLine(cycles->screens[0], u"Renamed Loader"));
    for (size_t visit = 1; visit < 4; visit++) {
        SCOPED_TRACE(visit);
        EXPECT_TRUE(ShowsLine(cycles->screens[visit], u"  Demo OS"));
        EXPECT_TRUE(ShowsLine(cycles->screens[visit], u"  Renamed Loader"));
        EXPECT_FALSE(ShowsLine(cycles->screens[visit], u"Second Loader"));
        EXPECT_TRUE(ShowsLine(cycles->screens[visit], u"  SATA HDD: Legacy Disk 1"));
        EXPECT_EQ(ShowsLine(cycles->screens[visit], u"  Third Loader"), visit >= 2);
    }
    ASSERT_EQ(cycles->strings.size(), 5u);
    EXPECT_EQ(cycles->strings[2], cycles->strings[1] + 1);
    EXPECT_EQ(cycles->strings[3], cycles->strings[2] + 1);
    EXPECT_EQ(cycles->strings[4], cycles->strings[3]);
}

// A flow that forces setup (EFI_UNSUPPORTED) keeps the boot inside setup: Enter on a device in
// the menu starts nothing.
TEST_F(BootMenuScenariosTest, WithTheForcedSetupFlowEnterStartsNothing) {
    auto cycles =
        std::make_shared<MenuCycles>(1, std::vector<EFI_INPUT_KEY>{DOWN, ENTER, ESCAPE}, true);
    result_ = RunCycles(cycles);
    ASSERT_EQ(result_.outcome, sim::Outcome::Quit) << result_.reason << result_.log;
    EXPECT_FALSE(Logged("start \\EFI")) << result_.log;
    EXPECT_FALSE(Logged("BootCurrent")) << result_.log;
}

// The menu's page, built in memory in the record shapes of the stored pages: one page of five
// lines, the third a reference whose condition marks it as the template of the boot devices.
TEST_F(BootMenuScenariosTest, TheMenuPageHasTheShapesOfAStoredPage) {
    auto cycles = std::make_shared<MenuCycles>(1, std::vector<EFI_INPUT_KEY>{ESCAPE}, false);
    bool looked = false;
    cycles->inspect = [&looked] {
        looked = true;
        ASSERT_EQ(PageCount(), 1u);
        const PageRecord* page = GetPageRecord(0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(reinterpret_cast<const UINT8*>(page), PageBase + 8);
        EXPECT_EQ(page->handle, DriverStringsHandle);
        EXPECT_EQ(page->headerToken, 89);
        EXPECT_EQ(page->titleToken, 89);
        EXPECT_EQ(page->pageIndex, 0);
        ASSERT_EQ(page->controlCount, BOOT_MENU_CONTROL_COUNT);
        const UINT16 kinds[] = {8, 8, 1, 8, 8};
        const UINT16 tokens[] = {87, 85, 0, 85, 88};
        for (UINTN i = 0; i < BOOT_MENU_CONTROL_COUNT; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ControlOffsetAt(page, i), 64 * i);
            const ControlRecord* record = GetControlRecord(page, i);
            EXPECT_EQ(record->kind, kinds[i]);
            EXPECT_EQ(record->handle, DriverStringsHandle);
            EXPECT_EQ(record->flags, CONTROL_FLAG_VALID);
            EXPECT_EQ(record->helpToken, 85);
            const auto* op = reinterpret_cast<const UINT8*>(record->ifrOp);
            if (tokens[i] != 0) {
                EXPECT_EQ(op[0], 0x02);
                EXPECT_EQ(op[1], 4);
                EXPECT_EQ(op[2] | op[3] << 8, tokens[i]);
                EXPECT_EQ(record->condition, 0u);
            }
        }
        const ControlRecord* devices = GetControlRecord(page, 2);
        EXPECT_EQ(devices->conditionVariable, BOOT_MENU_LIST_VARIABLE);
        const auto* block = reinterpret_cast<const UINT8*>(devices->condition);
        const UINT8 expected[23] = {0x0A, 3,  0, 0x14, 9,  0, 0,  2, 1, 0, 0xFF, 0xFF,
                                    0x0F, 11, 0, 0,    85, 0, 85, 0, 0, 0, 0};
        EXPECT_EQ(std::vector<UINT8>(block, block + 23),
                  std::vector<UINT8>(expected, expected + 23));
        EXPECT_EQ(devices->ifrOp, devices->condition + 12);
        const FormSetRecord* formSet = GetFormSetRecord(0);
        ASSERT_NE(formSet, nullptr);
        EXPECT_EQ(formSet->formClass, 0);
        EXPECT_EQ(formSet->formSubclass, 0);
        EXPECT_EQ(TheApplication->currentPage, 0u);
    };
    result_ = RunCycles(cycles);
    ASSERT_EQ(result_.outcome, sim::Outcome::Quit) << result_.reason << result_.log;
    EXPECT_TRUE(looked);
}

bool Updating() {
    const char* update = std::getenv("BOOTSIM_UPDATE_GOLDENS");
    return update != nullptr && *update != 0 && std::string(update) != "0";
}

TEST_F(BootMenuScenariosTest, TheMenuLooksAsItsGoldenGridAt80And100Columns) {
    const std::pair<const char*, const char*> goldens[] = {
        {"boot-menu-80x25.screen", "80x25"},
        {"boot-menu-100x31.screen", "80x25 100x31"},
    };
    for (const auto& [file, modes] : goldens) {
        SCOPED_TRACE(file);
        Run("wait 1s F10 Down", sim::StopWhen::Idle, MachineText(modes));
        std::string path = GOLDEN_FOLDER + file;
        if (Updating()) {
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                << sim::FormatScreenGrid(Grid(), true);
            continue;
        }
        std::string message;
        std::optional<sim::ScreenGrid> expected = sim::ParseScreenGrid(ReadText(path), &message);
        ASSERT_TRUE(expected.has_value()) << path << ": " << message;
        std::string difference = sim::CompareScreenGrids(*expected, Grid());
        EXPECT_TRUE(difference.empty()) << path << " differs from the screen:\n"
                                        << difference << sim::FormatScreenGrid(Grid(), false);
    }
}

} // namespace
