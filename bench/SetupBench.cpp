// Setup on the demo machine at 80 x 25, run under callgrind with collection off at the start.
// One case per run:
//   open            F2 pressed in the boot wait, to the page loop's first wait for a key
//   down right enter escape
//                   one key on the Advanced page (Down; Right to the next page; Enter opening
//                   SATA Mode's list; Escape closing it again), to the next wait for a key
//   pool            ten visits left with F10 and Yes; no instructions counted
// A key case prints the console calls and characters sent during the key beside the cells
// whose character or attribute changed; the pool case prints the bytes live before F2 and on
// entering each visit, and on a second line the strings the HII database holds at those moments.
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
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keys that bring setup to where the measured key is pressed, and that key.
struct Case {
    const char* name;
    std::vector<EFI_INPUT_KEY> setup;
    EFI_INPUT_KEY key;
};

constexpr EFI_INPUT_KEY DOWN = {SCAN_DOWN, 0};
constexpr EFI_INPUT_KEY RIGHT = {SCAN_RIGHT, 0};
constexpr EFI_INPUT_KEY ENTER = {0, u'\r'};
constexpr EFI_INPUT_KEY ESCAPE = {SCAN_ESC, 0};

const Case CASES[] = {
    {"down", {RIGHT}, DOWN},
    {"right", {RIGHT}, RIGHT},
    {"enter", {RIGHT, DOWN}, ENTER},
    {"escape", {RIGHT, DOWN, ENTER}, ESCAPE},
};

struct Bench {
    const Case* keyCase = nullptr;
    bool pool = false;
    size_t next = 0;
    uint64_t lastPush = 0;
    bool pressedF2 = false;
    bool measuring = false;
    int dryCalls = 0;
    size_t callsBefore = 0;
    bench::Grid before;
    bench::VisitCosts costs;
    bool answerNext = false;

    void Begin(host::Firmware& firmware) {
        callsBefore = firmware.console().calls().size();
        before = bench::Snapshot(firmware.console());
        measuring = true;
        dryCalls = 0;
        CALLGRIND_TOGGLE_COLLECT;
    }

    [[noreturn]] void End(host::Firmware& firmware) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<host::ConsoleCall>& calls = firmware.console().calls();
        size_t characters = bench::CharactersWritten(calls, callsBefore);
        std::printf("%zu %zu %zu\n", calls.size() - callsBefore, characters,
                    bench::CellsChanged(before, bench::Snapshot(firmware.console())));
        sim::EndSimulation(sim::Outcome::Quit, "measured");
    }

    void Push(host::Firmware& firmware, EFI_INPUT_KEY key) {
        firmware.keyboard().pushKey(key);
        lastPush = firmware.now();
    }

    void Feed(host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        // The first dry read after a key in setup is the drop of keys typed ahead, the next a wait;
        // F2 is read by the boot wait, so setup's first dry read is already its wait.
        int waitAt = keyCase == nullptr ? 1 : 2;
        if (measuring && TheApplication != nullptr && ++dryCalls >= waitAt) {
            End(firmware);
        }
        if (firmware.now() - lastPush < sim::KEY_GAP) {
            return;
        }
        if (TheApplication == nullptr) {
            if (!pressedF2 && firmware.now() > sim::SECOND) {
                if (keyCase == nullptr && !pool) {
                    Begin(firmware);
                }
                if (pool) {
                    costs.Record(firmware);
                }
                Push(firmware, {SCAN_F2, 0});
                pressedF2 = true;
            }
            return;
        }
        pool ? FeedPool(firmware) : FeedKeys(firmware);
    }

    void FeedKeys(host::Firmware& firmware) {
        if (next < keyCase->setup.size()) {
            Push(firmware, keyCase->setup[next++]);
            return;
        }
        Begin(firmware);
        Push(firmware, keyCase->key);
    }

    void FeedPool(host::Firmware& firmware) {
        if (answerNext) {
            Push(firmware, ENTER);
            answerNext = false;
            return;
        }
        costs.Record(firmware);
        if (costs.Count() == 12) {
            costs.Print();
            sim::EndSimulation(sim::Outcome::Quit, "ten visits");
        }
        Push(firmware, {SCAN_F10, 0});
        answerNext = true;
    }
};

} // namespace

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "open";
    Bench bench;
    bench.pool = name == "pool";
    bench.keyCase = bench::FindCase(CASES, name);
    if (name != "open" && !bench.pool && bench.keyCase == nullptr) {
        std::fprintf(stderr, "usage: SetupBench open|down|right|enter|escape|pool\n");
        return 2;
    }
    std::string message;
    std::optional<sim::Board> board = sim::LoadBoard(sim::DemoBoardFolder(), &message);
    sim::MachineError error;
    // Nothing to boot: each visit left ends in a failed boot attempt and setup opens again.
    std::optional<sim::MachineDescription> machine =
        sim::ParseMachine("no-legacy-bios\ntext-modes 80x25\n", &error);
    if (!board || !machine) {
        std::fprintf(stderr, "%s%s\n", message.c_str(), error.Format("machine").c_str());
        return 1;
    }
    sim::SimulationOptions options;
    options.machine = std::move(*machine);
    options.liveInput = [&bench](host::Firmware& firmware) { bench.Feed(firmware); };
    sim::SimulationResult result = sim::Simulate(*board, options);
    if (result.outcome != sim::Outcome::Quit) {
        std::fprintf(stderr, "setup did not run as planned: %s\n", result.reason.c_str());
        return 1;
    }
    return 0;
}
