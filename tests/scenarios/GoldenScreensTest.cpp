// Golden screens: the demo board run headless with a key script, its final text screen compared
// cell by cell (characters and attributes) with a grid kept in tests/scenarios/golden/ in the
// form `bootsim --screen=attr` prints. Adding a screen is one row of GOLDENS; after a deliberate
// change of the screens,
//     cmake --build --preset host --target update-goldens
// rewrites every file from what the runs show now, for review in the diff, and
//     bootsim --grid tests/scenarios/golden/FILE --png FILE.png
// draws one as the board's screen shows it.
#include "sim/ScreenGrid.h"
#include "sim/Simulator.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Golden {
    // The grid's file under tests/scenarios/golden/.
    const char* file;
    // A machine under tests/scenarios/golden/machines/, or "" for the demo board's own.
    const char* machine;
    const char* keys;
    // When the screen is taken: as `bootsim --until` (sim::StopWhen::ScreenText waits for text).
    sim::StopWhen until;
    const char* untilText;
};

const Golden GOLDENS[] = {
    {"no-boot-device.screen", "no-boot-device.desc", "", sim::StopWhen::Halted, ""},
    {"boot-warning.screen", "warning.desc", "", sim::StopWhen::ScreenText,
     "Press <Enter> to Continue."},
    {"setup-request-80x25.screen", "text-80x25.desc", "wait 1s F2", sim::StopWhen::Setup, ""},
    {"setup-request-100x31.screen", "text-100x31.desc", "wait 1s F2", sim::StopWhen::Setup, ""},
    {"os-loader-80x25.screen", "text-80x25.desc", "", sim::StopWhen::Booted, ""},
    {"jumper-configure.screen", "jumper-configure.desc", "", sim::StopWhen::Halted, ""},
    // Setup: every page of the demo board, and the confirmations of its hot keys.
    {"setup-main-80x25.screen", "text-80x25.desc", "wait 1s F2", sim::StopWhen::Idle, ""},
    {"setup-advanced-80x25.screen", "text-80x25.desc", "wait 1s F2 Right", sim::StopWhen::Idle, ""},
    {"setup-security-80x25.screen", "text-80x25.desc", "wait 1s F2 Right Right", sim::StopWhen::Idle, ""},
    {"setup-power-80x25.screen", "text-80x25.desc", "wait 1s F2 Right Right Right", sim::StopWhen::Idle, ""},
    {"setup-boot-80x25.screen", "text-80x25.desc", "wait 1s F2 Right Right Right Right", sim::StopWhen::Idle, ""},
    {"setup-exit-80x25.screen", "text-80x25.desc", "wait 1s F2 Right Right Right Right Right", sim::StopWhen::Idle, ""},
    {"setup-platform-info-80x25.screen", "text-80x25.desc", "wait 1s F2 Right Right Right Right Right Right", sim::StopWhen::Idle, ""},
    {"setup-save-question-80x25.screen", "text-80x25.desc", "wait 1s F2 F10", sim::StopWhen::Idle, ""},
    {"setup-exit-question-80x25.screen", "text-80x25.desc", "wait 1s F2 Escape", sim::StopWhen::Idle, ""},
    {"setup-defaults-question-80x25.screen", "text-80x25.desc", "wait 1s F2 F9", sim::StopWhen::Idle, ""},
    {"setup-main-100x31.screen", "text-100x31.desc", "wait 1s F2", sim::StopWhen::Idle, ""},
    {"setup-advanced-100x31.screen", "text-100x31.desc", "wait 1s F2 Right", sim::StopWhen::Idle, ""},
    {"setup-security-100x31.screen", "text-100x31.desc", "wait 1s F2 Right Right", sim::StopWhen::Idle, ""},
    {"setup-power-100x31.screen", "text-100x31.desc", "wait 1s F2 Right Right Right", sim::StopWhen::Idle, ""},
    {"setup-boot-100x31.screen", "text-100x31.desc", "wait 1s F2 Right Right Right Right", sim::StopWhen::Idle, ""},
    {"setup-exit-100x31.screen", "text-100x31.desc", "wait 1s F2 Right Right Right Right Right", sim::StopWhen::Idle, ""},
    {"setup-platform-info-100x31.screen", "text-100x31.desc", "wait 1s F2 Right Right Right Right Right Right", sim::StopWhen::Idle, ""},
    {"setup-save-question-100x31.screen", "text-100x31.desc", "wait 1s F2 F10", sim::StopWhen::Idle, ""},
    {"setup-exit-question-100x31.screen", "text-100x31.desc", "wait 1s F2 Escape", sim::StopWhen::Idle, ""},
    {"setup-defaults-question-100x31.screen", "text-100x31.desc", "wait 1s F2 F9", sim::StopWhen::Idle, ""},
    {"setup-list-popup-80x25.screen", "text-80x25.desc", "wait 1s F2 Right Down Enter",
     sim::StopWhen::Idle, ""},
    {"setup-list-popup-100x31.screen", "text-100x31.desc", "wait 1s F2 Right Down Enter",
     sim::StopWhen::Idle, ""},
    {"setup-boot-order-popup-80x25.screen", "text-80x25.desc",
     "wait 1s F2 Right Right Right Right Down Down Down Down Down Enter", sim::StopWhen::Idle, ""},
};

const std::string GOLDEN_FOLDER = sim::SourceFolder() + "/tests/scenarios/golden/";

using scenario::DemoBoard;
using scenario::ReadText;

sim::SimulationResult RunGolden(const Golden& golden) {
    std::string machinePath = *golden.machine == 0 ? sim::DemoBoardFolder() + "/machine.desc"
                                                   : GOLDEN_FOLDER + "machines/" + golden.machine;
    std::string error;
    std::optional<sim::SimulationOptions> options =
        scenario::Options(ReadText(machinePath), golden.keys, golden.until, &error);
    EXPECT_TRUE(options.has_value()) << machinePath << ": " << error;
    if (!options) {
        return {};
    }
    options->stopText = golden.untilText;
    return sim::Simulate(DemoBoard(), *options);
}

bool Updating() {
    const char* update = std::getenv("BOOTSIM_UPDATE_GOLDENS");
    return update != nullptr && *update != 0 && std::string(update) != "0";
}

TEST(GoldenScreensTest, EveryScreenLooksAsItsGoldenGrid) {
    for (const Golden& golden : GOLDENS) {
        SCOPED_TRACE(golden.file);
        sim::SimulationResult result = RunGolden(golden);
        sim::ScreenGrid actual{result.screen, result.attributes};
        std::string path = GOLDEN_FOLDER + golden.file;
        if (Updating()) {
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                << sim::FormatScreenGrid(actual, true);
            std::printf("rewrote %s (%s: %s)\n", path.c_str(), sim::OutcomeName(result.outcome),
                        result.reason.c_str());
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(path))
            << "no golden grid; `cmake --build --preset host --target update-goldens` writes it";
        std::string message;
        std::optional<sim::ScreenGrid> expected = sim::ParseScreenGrid(ReadText(path), &message);
        ASSERT_TRUE(expected.has_value()) << path << ": " << message;
        std::string difference = sim::CompareScreenGrids(*expected, actual);
        EXPECT_TRUE(difference.empty())
            << path << " differs from the screen:\n"
            << difference << "the run ended " << sim::OutcomeName(result.outcome) << ": "
            << result.reason << "; the screen now:\n"
            << sim::FormatScreenGrid(actual, false);
    }
}

} // namespace
