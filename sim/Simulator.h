// One simulated machine: the host firmware built from a machine description, the board's
// compiled firmware volume and form packages, and the driver loaded from its own file and run
// through its entry and RunBootManager. A reset restarts the machine with its non-volatile
// variables kept in the variable file; a halt, a finished boot or a stop condition ends the run.
#pragma once

#include "platform/host/Variable.h"
#include "sim/BootLog.h"
#include "sim/HangWatch.h"
#include "sim/KeyScript.h"
#include "sim/Machine.h"
#include "sim/TextScreenPicture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Idle: once the key script is over and the driver waits for the next key.
enum class StopWhen { Never, Booted, Halted, Setup, ScreenText, Idle };

// How the simulation ended.
enum class Outcome {
    Booted,
    Halted,
    Setup,
    ScreenText,
    TimeLimit,
    ResetLimit,
    Looping,
    Quit,
    Idle,
    Hung,
    Failed
};

struct Board {
    EFI_GUID driverFile{};
    std::vector<uint8_t> volume;
    // Strings and IFR of each form set, in the order the platform installs them.
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> formPackages;
};

// Compiles the board in `folder` (which holds board.manifest); null with the compiler's
// messages when it does not compile.
std::optional<Board> LoadBoard(const std::string& folder, std::string* message);

// The demo board's folder in the source tree, and the tree's root.
std::string DemoBoardFolder();
std::string SourceFolder();

struct SimulationOptions {
    MachineDescription machine;
    std::vector<ScriptKey> keys;
    StopWhen stopWhen = StopWhen::Never;
    std::string stopText;
    // Where the non-volatile variables live, as a board's flash keeps them: a run starts with
    // the store the file holds and leaves what it wrote there for the next. A run starts from the
    // machine description's variables instead when the file does not exist yet or `fresh` is
    // set. Empty: a temporary file, removed after the run, so every run starts fresh.
    std::string variableFile;
    bool fresh = false;
    // Where the final screen is saved as PNG: the graphics screen while it shows graphics, the
    // text screen drawn with the board's font otherwise; empty saves none.
    std::string pngFile;
    // Virtual time after which a headless run gives up.
    uint64_t timeLimit = 600 * SECOND;
    int resetLimit = 8;
    // A started image that returns success ends the run as booted (it stands in for an
    // operating system that took over) unless this is set: then the boot manager goes on as it
    // would on a board, and only --until booted still stops there.
    bool continueAfterImage = false;
    // What the boot log records beside its events.
    BootLogOptions log;
    // When a driver that never waits is taken as hung.
    HangLimits hang;
    // Replaces the scripted keys with a live source (the terminal): called whenever the
    // keyboard runs dry, it may push keys and advance the clock.
    std::function<void(host::Firmware& firmware)> liveInput;
    // Told on the driver's thread when the driver's entry is about to run and when an image is
    // about to start, for measuring what lies between.
    enum class RunPoint { DriverEntry, ImageStart };
    std::function<void(RunPoint point, host::Firmware& firmware)> observe;
};

struct SimulationResult {
    Outcome outcome = Outcome::Failed;
    std::string reason;
    int resets = 0;
    // The final screen: one string per row, and one attribute per cell.
    std::vector<std::u16string> screen;
    std::vector<std::vector<uint8_t>> attributes;
    std::vector<host::Variable> variables;
    std::string log;
    // The final graphics screen while it showed graphics (the logo was up); no pixels when the
    // text screen was up.
    Picture graphics;
    // The final screen was saved to the options' PNG file, and it was the text screen.
    bool pngSaved = false;
    bool pngText = false;
};

SimulationResult Simulate(const Board& board, const SimulationOptions& options);

// Ends the run in progress from the driver's thread (from liveInput, say); does not return.
[[noreturn]] void EndSimulation(Outcome outcome, const std::string& reason);

const char* OutcomeName(Outcome outcome);

// The machine has a display and its console control is in graphics mode: the logo is up.
bool ShowsGraphics(host::Firmware& firmware);

} // namespace sim
