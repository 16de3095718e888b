// One key press on a value question of the demo board's setup, under callgrind: a digit typed
// into the boot time-out (a numeric field, the first digit of an edit) or "+" on the month of the
// Main page's date. The simulator runs the board into setup and to the question's page with
// scripted keys; then, on the driver's thread and with collection on, the key is offered as the
// page loop offers it (the page, then the application's hot keys) and the page is redrawn when
// something took it. The program prints the screen cells that changed and the text-output calls
// and characters the key cost; the instruction count is callgrind's.
//
// Usage: ValueKeysBench numeric-digit|date-plus
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "forms/Page.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "sim/Simulator.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    // Keys from the Main page to the question, which is the first of its page to take the focus.
    std::vector<EFI_INPUT_KEY> way;
    EFI_INPUT_KEY key;
};

const Case CASES[] = {
    {"numeric-digit",
     {{SCAN_RIGHT, 0}, {SCAN_RIGHT, 0}, {SCAN_RIGHT, 0}, {SCAN_RIGHT, 0}},
     {SCAN_NULL, u'7'}},
    {"date-plus", {}, {SCAN_NULL, u'+'}},
};

struct Figures {
    size_t cells = 0;
    size_t calls = 0;
    size_t characters = 0;
    bool measured = false;
};

std::vector<std::pair<char16_t, uint8_t>> Grid(host::TextConsole& console) {
    std::vector<std::pair<char16_t, uint8_t>> grid;
    for (uint32_t row = 0; row < console.rows(); row++) {
        for (uint32_t column = 0; column < console.columns(); column++) {
            grid.emplace_back(console.charAt(column, row), console.attributeAt(column, row));
        }
    }
    return grid;
}

// What the page loop does with one event: the page first, then the hot keys; a page that took
// it is drawn again.
void OfferKey(EFI_INPUT_KEY key) {
    InputEvent event = {EVENT_KEY, key.ScanCode | static_cast<UINT32>(key.UnicodeChar) << 16};
    Page* page = TheApplication->pages[TheApplication->currentPage];
    bool handled = page->object.table->HandleEvent(&page->object, &event) == EFI_SUCCESS;
    if (!handled) {
        handled = TheApplication->object.table->HandleEvent(&TheApplication->object, &event) ==
                  EFI_SUCCESS;
    }
    if (handled) {
        page->object.table->Draw(&page->object);
    }
}

void Measure(host::Firmware& firmware, const Case& test, Figures* figures) {
    host::TextConsole& console = firmware.console();
    std::vector<std::pair<char16_t, uint8_t>> before = Grid(console);
    console.clearCalls();
    CALLGRIND_TOGGLE_COLLECT;
    OfferKey(test.key);
    CALLGRIND_TOGGLE_COLLECT;
    std::vector<std::pair<char16_t, uint8_t>> after = Grid(console);
    for (size_t cell = 0; cell < before.size() && cell < after.size(); cell++) {
        figures->cells += before[cell] != after[cell];
    }
    figures->calls = console.calls().size();
    for (const host::ConsoleCall& call : console.calls()) {
        if (call.kind == host::ConsoleCallKind::OutputString) {
            figures->characters += call.text.size();
        }
    }
    figures->measured = true;
}

std::optional<sim::MachineDescription> DemoMachine() {
    std::ifstream file(sim::SourceFolder() + "/tests/scenarios/golden/machines/text-80x25.desc");
    std::ostringstream text;
    text << file.rdbuf();
    sim::MachineError error;
    std::optional<sim::MachineDescription> machine = sim::ParseMachine(text.str(), &error);
    if (!machine) {
        std::fprintf(stderr, "%s\n", error.Format("machine").c_str());
    }
    return machine;
}

} // namespace

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "";
    const Case* test = nullptr;
    for (const Case& candidate : CASES) {
        test = name == candidate.name ? &candidate : test;
    }
    std::string message;
    std::optional<sim::Board> board = sim::LoadBoard(sim::DemoBoardFolder(), &message);
    std::optional<sim::MachineDescription> machine = DemoMachine();
    if (test == nullptr || !board || !machine) {
        std::fprintf(stderr, "usage: ValueKeysBench numeric-digit|date-plus %s\n",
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
    options.liveInput = [&](host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        if (TheApplication == nullptr) {
            if (!pressedF2 && firmware.now() > sim::SECOND) {
                firmware.keyboard().pushKey(SCAN_F2, 0);
                pressedF2 = true;
            }
            return;
        }
        if (wayDone < test->way.size()) {
            firmware.keyboard().pushKey(test->way[wayDone++]);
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
