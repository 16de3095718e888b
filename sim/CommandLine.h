// The `bootsim` command line. With no argument it boots the demo board in the terminal;
// --keys, --until, --screen, --vars and --log make a headless run in virtual time (--help).
#pragma once

#include "sim/Simulator.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

struct CommandLine {
    std::string board;
    std::string machine;
    std::string keys;
    std::string variableFile;
    std::string pngFile;
    // A grid in the --screen=attr form to draw into pngFile, with no run at all.
    std::string gridFile;
    StopWhen stopWhen = StopWhen::Never;
    std::string stopText;
    bool screen = false;
    bool screenAttributes = false;
    bool vars = false;
    bool log = false;
    // --log=events leaves the text-output calls out.
    bool logTextOutput = false;
    size_t logBytes = 64;
    // Start from the machine description even when the variable file holds a store.
    bool fresh = false;
    bool continueAfterImage = false;
    // Virtual time after which a headless run gives up; 0 keeps the simulator's own.
    uint64_t timeLimit = 0;
    bool headless = false;
};

// Null with a message for an unknown option or a missing value.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string* message);

// The headless report: the outcome line, then what was asked for.
std::string FormatReport(const CommandLine& command, const SimulationResult& result);

// The exit status: 0 when the run ended as --until asked (or, without it, in a boot or halt).
int ExitStatus(const CommandLine& command, const SimulationResult& result);

// Where an interactive run keeps the board's variables between runs, as a board's flash would:
// $XDG_STATE_HOME/bootsim/BOARD.vars, or ~/.local/state/bootsim/BOARD.vars, BOARD being the
// board folder's name. Empty when neither is known or the folder cannot be made.
std::string DefaultVariableFile(const std::string& board);

int RunBootsim(const std::vector<std::string>& arguments);

} // namespace sim
