// One key press on a value question of the demo board's setup at 80 x 25, under callgrind with
// collection off at the start: a digit typed into the boot time-out (a numeric field; the first
// digit of an edit) or "+" on the month of the Main page's date. The simulator runs the board into
// setup and to the question's page with keys a person would press; collection is on from the
// measured key's arrival to the page loop's next wait for a key, as in the setup benchmark. The
// program prints the screen cells that changed beside the text-output calls (of every kind) and
// the characters the key cost; the instruction count is callgrind's.
//
// Usage: ValueKeysBench numeric-digit|date-plus
#include "bench/BenchScreen.h"
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "platform/host/ConsoleCall.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "sim/Simulator.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    // Keys from the Main page to the question, the first of its page to take the focus.
    std::vector<EFI_INPUT_KEY> way;
    EFI_INPUT_KEY key;
};

constexpr EFI_INPUT_KEY RIGHT = {SCAN_RIGHT, 0};

const Case CASES[] = {
    {"numeric-digit", {RIGHT, RIGHT, RIGHT, RIGHT}, {SCAN_NULL, u'7'}},
    {"date-plus", {}, {SCAN_NULL, u'+'}},
};

using bench::Grid;
using bench::Snapshot;

struct Bench {
    const Case* keyCase = nullptr;
    size_t next = 0;
    uint64_t lastPush = 0;
    bool pressedF2 = false;
    bool measuring = false;
    int dryCalls = 0;
    size_t callsBefore = 0;
    Grid before;

    void Push(host::Firmware& firmware, EFI_INPUT_KEY key) {
        firmware.keyboard().pushKey(key);
        lastPush = firmware.now();
    }

    void Begin(host::Firmware& firmware) {
        callsBefore = firmware.console().calls().size();
        before = Snapshot(firmware.console());
        measuring = true;
        CALLGRIND_TOGGLE_COLLECT;
        Push(firmware, keyCase->key);
    }

    [[noreturn]] void End(host::Firmware& firmware) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<host::ConsoleCall>& calls = firmware.console().calls();
        size_t characters = bench::CharactersWritten(calls, callsBefore);
        size_t cells = bench::CellsChanged(before, Snapshot(firmware.console()));
        std::printf("%zu %zu %zu\n", cells, calls.size() - callsBefore, characters);
        sim::EndSimulation(sim::Outcome::Quit, "measured");
    }

    // The first dry read after a key in setup is the drop of keys typed ahead, the next the wait
    // for the following key. Keys come a key gap apart, as a person presses them.
    void Feed(host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        if (measuring && ++dryCalls >= 2) {
            End(firmware);
        }
        if (measuring || firmware.now() - lastPush < sim::KEY_GAP) {
            return;
        }
        if (TheApplication == nullptr) {
            if (!pressedF2 && firmware.now() > sim::SECOND) {
                Push(firmware, {SCAN_F2, 0});
                pressedF2 = true;
            }
            return;
        }
        if (next < keyCase->way.size()) {
            Push(firmware, keyCase->way[next++]);
            return;
        }
        Begin(firmware);
    }
};

} // namespace

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "";
    Bench bench;
    bench.keyCase = bench::FindCase(CASES, name);
    std::string message;
    std::optional<sim::Board> board = sim::LoadBoard(sim::DemoBoardFolder(), &message);
    std::optional<sim::MachineDescription> machine = bench::DemoMachine();
    if (bench.keyCase == nullptr || !board || !machine) {
        std::fprintf(stderr, "usage: ValueKeysBench numeric-digit|date-plus %s\n", message.c_str());
        return 2;
    }
    sim::SimulationOptions options;
    options.machine = *machine;
    options.stopWhen = sim::StopWhen::Never;
    options.timeLimit = 60 * sim::SECOND;
    options.liveInput = [&bench](host::Firmware& firmware) { bench.Feed(firmware); };
    sim::SimulationResult result = sim::Simulate(*board, options);
    if (result.outcome != sim::Outcome::Quit) {
        std::fprintf(stderr, "setup did not run as planned: %s\n", result.reason.c_str());
        return 1;
    }
    return 0;
}
