// One character typed into the input pop-up of the demo board's setup, under callgrind: into the
// plain pop-up of the Advanced page's asset tag (a string question) or into the masked pop-up of
// the Security page's administrator password (the dialog's new password). The simulator runs the
// board into setup, to the question (the list frame's focus is moved down until it holds a
// question of that kind) and opens its pop-up with Enter. Then the character is pushed with
// collection on, and collection goes off when the pop-up's loop next waits for a key:
// the figure is the whole road of the key through the pop-up's modal loop (the poll that reads
// it, the pop-up's own redraw, and the loop's redraw before its next poll). The program prints
// the screen cells that changed and the text-output calls and characters the key cost; the
// instruction count is callgrind's.
//
// Usage: TextEntryBench string-char|password-char
#include "bench/BenchScreen.h"
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "forms/Page.h"
#include "forms/PageLayout.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "sim/Simulator.h"
#include "ui/Frame.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    // Tab-bar steps from the Main page to the question's page.
    int pagesRight;
    UINT16 kind;
};

const Case CASES[] = {
    {"string-char", 1, CONTROL_KIND_STRING},
    {"password-char", 2, CONTROL_KIND_PASSWORD},
};

constexpr int MOST_DOWN_STEPS = 40;
constexpr uint64_t KEY_GAP = 200 * sim::MILLISECOND;

using bench::Grid;

// The kind of the list frame's focused control on the page shown, or 0.
UINT16 FocusedKind() {
    Page* page = TheApplication->pages[TheApplication->currentPage];
    Frame* frame = page != nullptr ? PageFrame(page, FRAME_LIST) : nullptr;
    if (frame == nullptr || frame->focus < 0 || static_cast<UINT32>(frame->focus) >= frame->count) {
        return 0;
    }
    return frame->controls[frame->focus]->record.kind;
}

// Steps of the run, one key (or one measurement) each time the keyboard runs dry.
class Run {
public:
    explicit Run(const Case& test) : test_(test) {}

    void Step(host::Firmware& firmware) {
        // The first time the keyboard runs dry after the push is the input source dropping keys
        // typed ahead of the one it read; the second is the pop-up's loop waiting again.
        if (measuring_ && ++dryAfterKey_ == 2) {
            CALLGRIND_TOGGLE_COLLECT;
            Finish(firmware);
            sim::EndSimulation(sim::Outcome::Quit, "measured");
        }
        if (measuring_) {
            return;
        }
        firmware.advanceClock(sim::MILLISECOND);
        if (TheApplication == nullptr) {
            if (!pressedF2_ && firmware.now() > sim::SECOND) {
                firmware.keyboard().pushKey(SCAN_F2, 0);
                pressedF2_ = true;
            }
            return;
        }
        // A key every 200 ms, as a person presses them: none is dropped as typed ahead.
        if (firmware.now() < due_) {
            return;
        }
        due_ = firmware.now() + KEY_GAP;
        if (pagesDone_ < test_.pagesRight) {
            pagesDone_++;
            firmware.keyboard().pushKey(SCAN_RIGHT, 0);
        } else if (!opened_ && FocusedKind() != test_.kind && downs_++ < MOST_DOWN_STEPS) {
            firmware.keyboard().pushKey(SCAN_DOWN, 0);
        } else if (!opened_) {
            opened_ = true;
            firmware.keyboard().pushKey(SCAN_NULL, u'\r');
        } else {
            Start(firmware);
        }
    }

    bool measured = false;
    size_t cells = 0;
    size_t calls = 0;
    size_t characters = 0;

private:
    void Start(host::Firmware& firmware) {
        before_ = bench::Snapshot(firmware.console());
        firmware.console().clearCalls();
        firmware.keyboard().pushKey(SCAN_NULL, u'x');
        measuring_ = true;
        CALLGRIND_TOGGLE_COLLECT;
    }

    void Finish(host::Firmware& firmware) {
        cells += bench::CellsChanged(before_, bench::Snapshot(firmware.console()));
        calls = firmware.console().calls().size();
        characters += bench::CharactersWritten(firmware.console().calls());
        measured = FocusedKind() == test_.kind;
    }

    const Case& test_;
    bool pressedF2_ = false;
    int pagesDone_ = 0;
    int downs_ = 0;
    bool opened_ = false;
    bool measuring_ = false;
    uint64_t due_ = 0;
    int dryAfterKey_ = 0;
    Grid before_;
};

} // namespace

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "";
    const Case* test = bench::FindCase(CASES, name);
    std::string message;
    std::optional<sim::Board> board = sim::LoadBoard(sim::DemoBoardFolder(), &message);
    std::optional<sim::MachineDescription> machine = bench::DemoMachine();
    if (test == nullptr || !board || !machine) {
        std::fprintf(stderr, "usage: TextEntryBench string-char|password-char %s\n",
                     message.c_str());
        return 1;
    }
    sim::SimulationOptions options;
    options.machine = *machine;
    options.stopWhen = sim::StopWhen::Never;
    options.timeLimit = 60 * sim::SECOND;
    Run run(*test);
    options.liveInput = [&run](host::Firmware& firmware) { run.Step(firmware); };
    sim::SimulationResult result = sim::Simulate(*board, options);
    if (!run.measured) {
        std::fprintf(stderr, "not measured: %s\n", result.reason.c_str());
        return 1;
    }
    std::printf("%zu %zu %zu\n", run.cells, run.calls, run.characters);
    return 0;
}
