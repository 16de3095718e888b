// The F10 boot menu on the boot-menu machine of the scenarios (two UEFI loaders and a legacy
// hard-disk group, 80 x 25). One case per run:
//   open    under callgrind with collection off at the start: F10 pressed in the boot wait, to
//           the menu's first wait for a key; prints the console calls and characters sent beside
//           the cells whose character or attribute changed
//   pool    the menu opened ten times from the boot wait, Down and Escape in each; prints the
//           bytes live before the first visit and after each, and on a second line the strings
//           the HII database holds at those moments; under callgrind (collection off at the
//           start) counts the instructions of the second to the tenth visit
#include "bench/BenchScreen.h"
#include "bootflow/BootMenu.h"
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "platform/host/ConsoleCall.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "sim/KeyScript.h"
#include "sim/Simulator.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Bench {
    bool pressed = false;
    bool measuring = false;
    size_t callsBefore = 0;
    bench::Grid before;

    void Begin(host::Firmware& firmware) {
        callsBefore = firmware.console().calls().size();
        before = bench::Snapshot(firmware.console());
        measuring = true;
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

    // F10 is read by the boot wait, so the menu's first dry read is already its wait for a key.
    void Feed(host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        if (measuring && TheApplication != nullptr) {
            End(firmware);
        }
        if (!pressed && firmware.now() > sim::SECOND) {
            Begin(firmware);
            firmware.keyboard().pushKey(SCAN_F10, 0);
            pressed = true;
        }
    }
};

// Opens the menu ten times, typing Down and Escape into each.
struct PoolBench {
    static constexpr int VISITS = 10;
    bool inMenu = false;
    std::vector<EFI_INPUT_KEY> pending;
    uint64_t lastPush = 0;
    bench::VisitCosts costs;

    [[noreturn]] void Visit(host::Firmware& firmware) {
        costs.Record(firmware);
        for (int i = 0; i < VISITS; i++) {
            // The first visit also adds the menu's texts to the HII database; the others are the
            // visits a user repeats.
            if (i == 1) {
                CALLGRIND_TOGGLE_COLLECT;
            }
            pending = {{SCAN_DOWN, 0}, {SCAN_ESC, 0}};
            inMenu = true;
            (void)RunBootMenu(nullptr);
            inMenu = false;
            if (i == VISITS - 1) {
                CALLGRIND_TOGGLE_COLLECT;
            }
            costs.Record(firmware);
        }
        costs.Print();
        sim::EndSimulation(sim::Outcome::Quit, "ten visits");
    }

    void Feed(host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        if (!inMenu) {
            if (firmware.now() > sim::SECOND) {
                Visit(firmware);
            }
            return;
        }
        if (pending.empty() || firmware.now() - lastPush < sim::KEY_GAP) {
            return;
        }
        lastPush = firmware.now();
        firmware.keyboard().pushKey(pending.front());
        pending.erase(pending.begin());
    }
};

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "open";
    if (name != "open" && name != "pool") {
        std::fprintf(stderr, "usage: BootMenuBench open|pool\n");
        return 2;
    }
    std::string message;
    std::optional<sim::Board> board = sim::LoadBoard(sim::DemoBoardFolder(), &message);
    sim::MachineError error;
    std::string path = sim::SourceFolder() + "/tests/scenarios/golden/machines/boot-menu.desc";
    std::optional<sim::MachineDescription> machine = sim::ParseMachine(ReadText(path), &error);
    if (!board || !machine) {
        std::fprintf(stderr, "%s%s\n", message.c_str(), error.Format(path).c_str());
        return 1;
    }
    Bench bench;
    PoolBench pool;
    sim::SimulationOptions options;
    options.machine = std::move(*machine);
    options.liveInput = [&](host::Firmware& firmware) {
        name == "pool" ? pool.Feed(firmware) : bench.Feed(firmware);
    };
    sim::SimulationResult result = sim::Simulate(*board, options);
    if (result.outcome != sim::Outcome::Quit) {
        std::fprintf(stderr, "the menu did not open as planned: %s\n", result.reason.c_str());
        return 1;
    }
    return 0;
}
