// One event on the demo board's setup under callgrind: "-" on the Boot page's class order (the
// boot-device order) with its list open, which moves the picked entry down and draws the list
// again, or one timer tick on the form-callback driver's Sensors page, which refreshes both
// readings through the driver's callback and draws the page again. The simulator runs the board
// into setup and to the page with scripted keys; then, on the driver's thread and with
// collection on, the event is offered as the page loop offers it and the page is drawn when
// something took it. The program prints the screen cells that changed and the text-output calls
// and characters the event cost; the instruction count is callgrind's.
//
// Usage: ListKeysBench ordered-list-move|refresh-tick
#include "bench/BenchScreen.h"
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "forms/Page.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "sim/Simulator.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr EFI_INPUT_KEY RIGHT = {SCAN_RIGHT, 0};
constexpr EFI_INPUT_KEY UP = {SCAN_UP, 0};

struct Case {
    const char* name;
    // Keys from the Main page to where the event is offered.
    std::vector<EFI_INPUT_KEY> way;
    InputEvent event;
};

const Case CASES[] = {
    // Boot is the fifth tab; up from its first question wraps to the orders at its end.
    {"ordered-list-move",
     {RIGHT, RIGHT, RIGHT, RIGHT, UP, UP, UP, UP, UP, {SCAN_NULL, u'\r'}},
     {EVENT_KEY, static_cast<UINT32>(u'-') << 16}},
    // Sensors, the driver's page, is the last of eight tabs.
    {"refresh-tick", {RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT}, {EVENT_TICK, 1}},
};

struct Figures {
    size_t cells = 0;
    size_t calls = 0;
    size_t characters = 0;
    bool measured = false;
};

// What the page loop does with one event: the page first, then the application's hot keys; a
// page that took it is drawn again.
void Offer(InputEvent event) {
    Page* page = TheApplication->pages[TheApplication->currentPage];
    bool handled = page->object.table->HandleEvent(&page->object, &event) == EFI_SUCCESS;
    if (!handled && event.kind == EVENT_KEY) {
        handled = TheApplication->object.table->HandleEvent(&TheApplication->object, &event) ==
                  EFI_SUCCESS;
    }
    if (handled) {
        page->object.table->Draw(&page->object);
    }
}

void Measure(host::Firmware& firmware, const Case& test, Figures* figures) {
    host::TextConsole& console = firmware.console();
    bench::Grid before = bench::Snapshot(console);
    console.clearCalls();
    CALLGRIND_TOGGLE_COLLECT;
    Offer(test.event);
    CALLGRIND_TOGGLE_COLLECT;
    figures->cells += bench::CellsChanged(before, bench::Snapshot(console));
    figures->calls = console.calls().size();
    figures->characters += bench::CharactersWritten(console.calls());
    figures->measured = true;
}

} // namespace

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "";
    const Case* test = bench::FindCase(CASES, name);
    std::string message;
    std::optional<sim::Board> board = sim::LoadBoard(sim::DemoBoardFolder(), &message);
    // The golden screens' machine, with the form-callback driver.
    std::optional<sim::MachineDescription> machine =
        bench::DemoMachine("\nform-callback-driver\n");
    if (test == nullptr || !board || !machine) {
        std::fprintf(stderr, "usage: ListKeysBench ordered-list-move|refresh-tick %s\n",
                     message.c_str());
        return 1;
    }
    sim::SimulationOptions options;
    options.machine = *machine;
    options.stopWhen = sim::StopWhen::Never;
    options.timeLimit = 60 * sim::SECOND;
    Figures figures;
    size_t wayDone = 0;
    bool pressedF2 = false;
    uint64_t lastPush = 0;
    options.liveInput = [&](host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        if (TheApplication == nullptr) {
            if (!pressedF2 && firmware.now() > sim::SECOND) {
                firmware.keyboard().pushKey(SCAN_F2, 0);
                pressedF2 = true;
            }
            return;
        }
        // A key pushed while the browser drains the keys typed ahead would be dropped.
        if (firmware.now() - lastPush < sim::KEY_GAP) {
            return;
        }
        if (wayDone < test->way.size()) {
            firmware.keyboard().pushKey(test->way[wayDone++]);
            lastPush = firmware.now();
            return;
        }
        Measure(firmware, *test, &figures);
        sim::EndSimulation(sim::Outcome::Quit, "measured");
    };
    sim::SimulationResult result = sim::Simulate(*board, options);
    if (!figures.measured) {
        std::fprintf(stderr, "not measured: %s\n", result.reason.c_str());
        return 1;
    }
    std::printf("%zu %zu %zu\n", figures.cells, figures.calls, figures.characters);
    return 0;
}
