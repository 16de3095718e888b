// Setup on the demo board, run headless in virtual time: what its hot keys write and announce,
// keys typed ahead, and the pool over repeated visits.
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextInput.h"
#include "sim/Simulator.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scenario::DemoBoard;
using scenario::ReadText;

const std::string& MACHINE_80X25 = scenario::Machine80x25Path();

class SetupScenariosTest : public ::testing::Test {
protected:
    sim::SimulationOptions Options(const std::string& machineText, const std::string& keys,
                                   sim::StopWhen stopWhen) {
        std::string error;
        std::optional<sim::SimulationOptions> options =
            scenario::Options(machineText, keys, stopWhen, &error);
        EXPECT_TRUE(options.has_value()) << error;
        sim::SimulationOptions run = options.value_or(sim::SimulationOptions{});
        run.log.textOutput = false;
        return run;
    }

    void Run(const std::string& keys, sim::StopWhen stopWhen) {
        result_ = sim::Simulate(DemoBoard(), Options(ReadText(MACHINE_80X25), keys, stopWhen));
    }

    bool Logged(const std::string& text) const {
        return result_.log.find(text) != std::string::npos;
    }

    bool ScreenShows(const std::string& text) const {
        return scenario::ScreenRowOf(result_.screen, text) >= 0;
    }

    // The stored bytes of the setup variable ("Setup" of the board's GUID, 420 bytes).
    std::vector<uint8_t> SetupBytes() const {
        for (const host::Variable& variable : result_.variables) {
            if (variable.name == u"Setup" && variable.data.size() == 420) {
                return variable.data;
            }
        }
        return {};
    }

    sim::SimulationResult result_;
};

TEST_F(SetupScenariosTest, F10AndYesSavesAnnouncesAndBoots) {
    Run("wait 1s F2 F10 Enter", sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    // The setup answers are written with their own attributes; none of the private flags.
    EXPECT_TRUE(Logged("write Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt size 420"))
        << result_.log;
    EXPECT_TRUE(Logged("write BootOrder global nv,bs,rt")) << result_.log;
    EXPECT_TRUE(Logged("announce settings saved")) << result_.log;
    EXPECT_LT(result_.log.find("announce settings saved"), result_.log.find("start \\EFI"));
}

TEST_F(SetupScenariosTest, AChangeThroughTheListIsSaved) {
    // Advanced, SATA Mode, its list, the second choice, then save.
    Run("wait 1s F2 Right Down Enter Down Enter F10 Enter", sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason;
    EXPECT_TRUE(Logged("write Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 nv,bs,rt size 420"));
    std::vector<uint8_t> changed = SetupBytes();
    ASSERT_EQ(changed.size(), 420u);
    Run("wait 1s F2 F10 Enter", sim::StopWhen::Booted);
    std::vector<uint8_t> unchanged = SetupBytes();
    ASSERT_EQ(unchanged.size(), 420u);
    EXPECT_NE(changed, unchanged);
}

TEST_F(SetupScenariosTest, AnEntryMovedInTheBootOrderIsSavedAndAnnounced) {
    // Boot page, Boot Entry 1, its list, the second option, then save.
    Run("wait 1s F2 Right Right Right Right Down Down Down Down Down Enter Down Enter F10 Enter",
        sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason;
    EXPECT_TRUE(Logged("announce boot order changed")) << result_.log;
    EXPECT_TRUE(Logged("write BootOrder global nv,bs,rt size 4 01000000")) << result_.log;
}

TEST_F(SetupScenariosTest, EscapeClosesTheListAndPutsTheScreenBack) {
    Run("wait 1s F2 Right Down Enter Down Escape", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason;
    EXPECT_FALSE(ScreenShows("AHCI"));
    EXPECT_TRUE(ScreenShows("SATA Mode     [IDE]"));
}

TEST_F(SetupScenariosTest, DecliningTheSaveStaysInSetup) {
    Run("wait 1s F2 F10 Right Enter", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason;
    EXPECT_FALSE(Logged("write Setup ")) << result_.log;
    EXPECT_FALSE(ScreenShows("Save the changes"));
    EXPECT_TRUE(ScreenShows("Main  Advanced"));
}

TEST_F(SetupScenariosTest, EscapeAndYesLeavesWithoutWriting) {
    Run("wait 1s F2 Right Escape Enter", sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason;
    EXPECT_FALSE(Logged("write Setup ")) << result_.log;
    EXPECT_FALSE(Logged("announce settings saved"));
}

TEST_F(SetupScenariosTest, KeysTypedAheadAreDropped) {
    // F10 and the Enter typed with it arrive together: the Enter is dropped and the question
    // stays open.
    Run("wait 1s F2 { F10 Enter }", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason;
    EXPECT_TRUE(ScreenShows("Save the changes and exit?"));
    EXPECT_FALSE(Logged("write Setup "));
}

// Nothing to boot: every boot attempt fails back into setup, which is left with F10 and Yes each
// time (leaving by discarding asks for a reset, which would start a new machine). Everything the
// browser allocates in a visit goes again when it is left; what stays is the platform's: the data
// hub's record of each setup-entry progress code. So from the second visit on every visit costs
// the same few bytes, and no more. The generated texts (the language list's) are added to the
// HII database on the first visit only.
TEST_F(SetupScenariosTest, PoolCostOfAVisitStaysTheSameOverTenVisits) {
    sim::SimulationOptions options =
        Options("no-legacy-bios\ntext-modes 80x25\n", "", sim::StopWhen::Never);
    std::vector<uint64_t> levels;
    std::vector<size_t> strings;
    bool pressedF2 = false;
    bool answerNext = false;
    uint64_t lastPush = 0;
    options.liveInput = [&](host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        // A key pushed while the browser drains the keys typed ahead would be dropped with them.
        if (firmware.now() - lastPush < sim::KEY_GAP) {
            return;
        }
        lastPush = firmware.now();
        if (TheApplication == nullptr) {
            if (!pressedF2 && firmware.now() > sim::SECOND) {
                firmware.keyboard().pushKey(SCAN_F2, 0);
                pressedF2 = true;
            }
            return;
        }
        if (answerNext) {
            firmware.keyboard().pushKey(0, u'\r');
            answerNext = false;
            return;
        }
        levels.push_back(firmware.poolStats().liveBytes);
        strings.push_back(scenario::HiiStrings(firmware));
        if (levels.size() == 11) {
            sim::EndSimulation(sim::Outcome::Quit, "ten visits done");
        }
        firmware.keyboard().pushKey(SCAN_F10, 0);
        answerNext = true;
    };
    result_ = sim::Simulate(DemoBoard(), options);
    ASSERT_EQ(result_.outcome, sim::Outcome::Quit) << result_.reason << result_.log;
    ASSERT_EQ(levels.size(), 11u);
    uint64_t perVisit = levels[2] - levels[1];
    EXPECT_LT(perVisit, 512u);
    for (size_t i = 2; i < levels.size(); i++) {
        EXPECT_EQ(levels[i] - levels[i - 1], perVisit) << "visit " << i;
    }
    for (size_t i = 1; i < strings.size(); i++) {
        EXPECT_EQ(strings[i], strings[0]) << "visit " << i;
    }
}

// Right goes round the pages, each rebuilt as it is shown: the language choice on the first,
// the boot-order entries with a choice per boot option and the legacy groups on the Boot page,
// the boot override lines on the Exit page. The first round adds the texts they generate to the
// HII database; every later round shows them under the same tokens and adds none.
TEST_F(SetupScenariosTest, GoingRoundThePagesAgainAddsNoStrings) {
    sim::SimulationOptions options =
        Options(ReadText(sim::SourceFolder() + "/tests/scenarios/golden/machines/boot-menu.desc"),
                "", sim::StopWhen::Never);
    constexpr size_t ROUNDS = 4;
    constexpr int MOST_PRESSES = 100;
    std::vector<size_t> strings;
    UINT32 firstPage = 0;
    int presses = 0;
    uint64_t lastPush = 0;
    options.liveInput = [&](host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        if (firmware.now() - lastPush < sim::KEY_GAP || firmware.now() < sim::SECOND) {
            return;
        }
        lastPush = firmware.now();
        if (TheApplication == nullptr) {
            if (presses++ == 0) {
                firmware.keyboard().pushKey(SCAN_F2, 0);
            }
            return;
        }
        if (strings.empty()) {
            firstPage = TheApplication->currentPage;
        }
        if (strings.empty() || TheApplication->currentPage == firstPage) {
            strings.push_back(scenario::HiiStrings(firmware));
        }
        if (strings.size() == ROUNDS + 1 || presses > MOST_PRESSES) {
            sim::EndSimulation(sim::Outcome::Quit, "rounds done");
        }
        firmware.keyboard().pushKey(SCAN_RIGHT, 0);
        presses++;
    };
    result_ = sim::Simulate(DemoBoard(), options);
    ASSERT_EQ(result_.outcome, sim::Outcome::Quit) << result_.reason << result_.log;
    ASSERT_EQ(strings.size(), ROUNDS + 1) << presses << " presses";
    EXPECT_GT(strings[1], strings[0]);
    for (size_t round = 2; round < strings.size(); round++) {
        EXPECT_EQ(strings[round], strings[1]) << "round " << round;
    }
}

} // namespace
