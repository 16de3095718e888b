/*
 * Turns the arguments of bootsim into a run, and the result of the run into a report and an exit
 * status. ParseCommandLine tries each argument as a flag, then looks it up in the table of options
 * with values, and fills a CommandLine. RunBootsim passes that on in one of three ways: to
 * DrawGrid, which starts no run, to RunInTerminal, or to Simulate, whose result goes through
 * FormatReport and ExitStatus. Errors in options or input are written to stderr and end with
 * status 2, while reports go to stdout.
 */
#include "sim/CommandLine.h"

#include "core/Globals.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/Utf8.h"
#include "sim/LogNames.h"
#include "sim/ScreenGrid.h"
#include "sim/Terminal.h"
#include "sim/TextScreenPicture.h"
#include "sim/Tokens.h"
#include "sim/VariableText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace sim {

namespace {

// Printed at the top of the help and after each error in the options, so an option added to
// SetFlag or VALUE_OPTIONS needs its place here too.
constexpr const char* USAGE =
    "usage: bootsim [--help] [--board DIR] [--machine FILE] [--variables FILE] [--fresh]\n"
    "               [--keys FILE] [--until booted|halted|setup|idle|TEXT] [--time-limit TIME]\n"
    "               [--screen | --screen=attr] [--vars] [--log | --log=events]\n"
    "               [--log-bytes N] [--png FILE] [--continue-after-image]\n"
    "       bootsim --grid GRID-FILE --png FILE\n";

// Printed after USAGE for --help. The defaults it quotes are plain text: the 64 bytes of
// --log-bytes, for one, repeat the initial value of CommandLine::logBytes and must be changed
// together with it.
constexpr const char* HELP =
    "Boots a board in the simulator. Without --keys, --until, --screen, --vars, --log or --png\n"
    "the board boots in the terminal; with any of them the run is headless, in virtual time.\n"
    "\n"
    "The machine and its store:\n"
    "  --board DIR        the board's folder (default: boards/demo)\n"
    "  --machine FILE     the machine description (default: DIR/machine.desc; the format is in\n"
    "                     boards/MACHINE.md)\n"
    "  --variables FILE   the variable store, kept as a board's flash keeps it: a run starts with\n"
    "                     what FILE holds and leaves there what it wrote; a FILE that does not\n"
    "                     exist yet starts from the machine description\n"
    "  --fresh            start from the machine description even when the store holds variables\n"
    "                     (the store then keeps what this run writes)\n"
    "  Interactive runs without --variables keep the store in $XDG_STATE_HOME/bootsim/BOARD.vars\n"
    "  (~/.local/state/bootsim/BOARD.vars), so a setting saved in one run is there in the next;\n"
    "  --fresh, or deleting the file, resets it. Headless runs without --variables start from\n"
    "  the machine description every time.\n"
    "\n"
    "Headless runs:\n"
    "  --keys FILE        a key script: key names (F2, Down, Enter, ...), \"text\", wait 2s, and\n"
    "                     keys in braces { Down Down } typed ahead at one instant. A key reaches\n"
    "                     the keyboard once the driver looks for one, 100 ms after the key before\n"
    "                     it was delivered (plus the waits), so no key is dropped as typed ahead\n"
    "  --until WHAT       end the run once: booted (an image returned success, or a legacy boot),\n"
    "                     halted, setup (setup is entered), idle (the script, its last wait\n"
    "                     included, is over and the driver waits for a key), or TEXT is on\n"
    "                     the screen\n"
    "  --time-limit TIME  give up after this much virtual time (default 600s; 90s, 500ms)\n"
    "  --continue-after-image\n"
    "                     a started image that returns success does not end the run (it\n"
    "                     stands in for an operating system otherwise): the boot manager goes\n"
    "                     on as on a board; --until booted still ends there\n"
    "  --screen           print the final text screen\n"
    "  --screen=attr      the same, each row followed by a row of foreground and a row of\n"
    "                     background colours, one hex digit per cell: the form of the golden\n"
    "                     screens in tests/scenarios/golden\n"
    "  --vars             print every variable of the store, its data in hex\n"
    "  --log              print the boot log, each line with its virtual time: keys, flows,\n"
    "                     variable writes (attributes and bytes) and deletes, announcements\n"
    "                     (protocols installed with a null interface), status codes, failed\n"
    "                     image loads, image starts and returns, legacy boots and failed ones,\n"
    "                     the platform's calls, resets, and every text-output call (SetMode,\n"
    "                     SetAttribute, SetCursorPosition, OutputString, ClearScreen,\n"
    "                     EnableCursor, Reset)\n"
    "  --log=events       the log without the text-output calls\n"
    "  --log-bytes N      show the first N bytes of each variable write (default 64)\n"
    "  --png FILE         save the final screen as PNG: the graphics screen while it shows\n"
    "                     graphics, otherwise the text screen drawn with the board's font\n"
    "  --grid GRID-FILE   with --png and no run: draw a grid in the --screen=attr form (a\n"
    "                     golden screen) as the text screen, to look at it\n"
    "\n"
    "A headless run prints how it ended (booted, halted, setup, idle, screen, time limit,\n"
    "reset limit, looping, hung, failed) and why, then what was asked for. A driver that spins\n"
    "without waiting, so that virtual time stands still, ends as hung. The machine description\n"
    "can also describe BBS entries, OEM badging pictures, the HOB list and a platform component\n"
    "that calls the boot manager's interface at given times (boards/MACHINE.md).\n"
    "\n"
    "In the terminal the graphics screen is drawn in half blocks (24-bit colour when COLORTERM\n"
    "says truecolor, 256 colours for a TERM that has them), and the last screen stays there with\n"
    "the outcome once the run ends; Ctrl-C quits.\n"
    "\n"
    "Exit status: 0 when the run ended as --until asked (without it: booted or halted), 1 when\n"
    "it did not, 2 for bad options or input.\n";

// Binary mode keeps the bytes as they are in the file. An empty file gives an empty string, which
// callers can tell from the null of a file that does not open.
std::optional<std::string> ReadFile(const std::string& path, std::string* message) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *message = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Never fails: a value that is not exactly one of the four words becomes the text to wait for. The
// match is case-sensitive, so "Booted" waits for that text on the screen, while "booted" waits for
// a boot.
bool SetUntil(CommandLine* command, const std::string& value) {
    const std::pair<const char*, StopWhen> WORDS[] = {{"booted", StopWhen::Booted},
                                                      {"halted", StopWhen::Halted},
                                                      {"setup", StopWhen::Setup},
                                                      {"idle", StopWhen::Idle}};
    for (const auto& [word, stop] : WORDS) {
        if (value == word) {
            command->stopWhen = stop;
            return true;
        }
    }
    command->stopWhen = StopWhen::ScreenText;
    command->stopText = value;
    return true;
}

// A virtual time limit is at most a day, as a wait of the key scripts is at most an hour.
constexpr uint64_t MAX_TIME_LIMIT = 24 * 3600 * SECOND;

// Zero is a valid count, so success is judged by whether the number was parsed and not by its
// value. The 0 stored on failure is not used, as the caller then gives up the whole command line.
bool SetLogBytes(CommandLine* command, const std::string& value) {
    std::optional<uint64_t> bytes = ParseNumber(value, MAX_VARIABLE_DATA);
    command->logBytes = bytes.value_or(0);
    return bytes.has_value();
}

// A limit of zero is refused because 0 in CommandLine::timeLimit stands for "not given" and leaves
// the simulator's own limit in force.
bool SetTimeLimit(CommandLine* command, const std::string& value) {
    std::optional<uint64_t> limit = ParseDuration(value, MAX_TIME_LIMIT);
    command->timeLimit = limit.value_or(0);
    return limit.has_value() && *limit > 0;
}

// An option with a value: a text kept as it stands, or one that `set` reads.
struct ValueOption {
    // Matched against the whole argument, dashes included; the value is always the next argument,
    // so "--board=DIR" is not recognised.
    const char* name;
    // Exactly one of `text` and `set` is non-null in each row. SetValue checks `text` first and
    // calls `set` without a test, so a row with neither would crash.
    std::string CommandLine::*text;
    bool (*set)(CommandLine* command, const std::string& value);
    // The option asks for a headless run.
    bool headless;
};

// The rows marked false only adjust a run and do not choose its kind: --time-limit or --log-bytes
// alone still boots in the terminal. An option that yields output or replaces the user's typing is
// marked true.
constexpr ValueOption VALUE_OPTIONS[] = {
    {"--board", &CommandLine::board, nullptr, false},
    {"--machine", &CommandLine::machine, nullptr, false},
    {"--keys", &CommandLine::keys, nullptr, true},
    {"--variables", &CommandLine::variableFile, nullptr, false},
    {"--png", &CommandLine::pngFile, nullptr, true},
    {"--grid", &CommandLine::gridFile, nullptr, true},
    {"--until", nullptr, SetUntil, true},
    {"--log-bytes", nullptr, SetLogBytes, false},
    {"--time-limit", nullptr, SetTimeLimit, false},
};

// A plain text cannot be refused here; whether a file exists or can be read comes out later, when
// it is used. Only a `set` function can make a value bad.
bool SetValue(CommandLine* command, const ValueOption& option, const std::string& value) {
    if (option.text != nullptr) {
        command->*option.text = value;
        return true;
    }
    return option.set(command, value);
}

// Returns false for anything that is not a flag, which tells ParseCommandLine to look among the
// options with values. The flags that ask for output fall through to the line that makes the run
// headless.
bool SetFlag(CommandLine* command, const std::string& option) {
    if (option == "--screen" || option == "--screen=attr") {
        command->screen = true;
        // Assigned and not or-ed, so the last of --screen and --screen=attr decides the form. The
        // two forms of --log work the same way.
        command->screenAttributes = option == "--screen=attr";
    } else if (option == "--vars") {
        command->vars = true;
    } else if (option == "--log" || option == "--log=events") {
        command->log = true;
        command->logTextOutput = option == "--log";
    } else if (option == "--fresh" || option == "--continue-after-image") {
        // The two flags share this branch because neither makes a run headless, hence the early
        // return. The |= keeps one flag from clearing what the other set before it.
        command->fresh |= option == "--fresh";
        command->continueAfterImage |= option == "--continue-after-image";
        return true;
    } else {
        return false;
    }
    command->headless = true;
    return true;
}

std::string ScreenReport(const SimulationResult& result, bool attributes) {
    return FormatScreenGrid({result.screen, result.attributes}, attributes);
}

// One line per variable, in the order of the result. Attributes are printed as a decimal number
// here, so a variable with the bits 0x07 shows "attributes 7", where the boot log would name them
// "nv,bs,rt".
std::string VariablesReport(const SimulationResult& result) {
    std::string text;
    for (const host::Variable& variable : result.variables) {
        text += host::Utf16ToUtf8(variable.name) + " " + GuidText(variable.guid) + " attributes " +
                std::to_string(variable.attributes) + " size " +
                std::to_string(variable.data.size()) + " " +
                HexText(variable.data.data(), variable.data.size()) + "\n";
    }
    return text;
}

} // namespace

// Works from left to right, and a repeated option with a value replaces the earlier one. The first
// bad argument ends the parsing with a message that already contains USAGE, so callers print it as
// it is.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string* message) {
    CommandLine command;
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string& option = arguments[i];
        if (SetFlag(&command, option)) {
            continue;
        }
        const ValueOption* found = nullptr;
        for (const ValueOption& candidate : VALUE_OPTIONS) {
            found = option == candidate.name ? &candidate : found;
        }
        // An unknown option and one that stands last without its value share this exit; the
        // message tells them apart.
        if (found == nullptr || i + 1 >= arguments.size()) {
            *message = (found == nullptr ? "unknown option " : "missing value for ") + option +
                       "\n" + USAGE;
            return std::nullopt;
        }
        // The increment consumes the value, so the loop does not see it as an option. It is taken
        // whatever it looks like: "--keys --vars" names a key script called "--vars".
        if (!SetValue(&command, *found, arguments[++i])) {
            *message = "bad value \"" + arguments[i] + "\" for " + option + "\n" + USAGE;
            return std::nullopt;
        }
        // Or-ed, so that an option that allows the terminal does not undo an earlier one that
        // asked for a headless run.
        command.headless |= found->headless;
    }
    // The defaults are filled in after the loop because the machine file depends on the board, and
    // --board may come anywhere. With "--board boards/x" and no --machine, the machine file is
    // "boards/x/machine.desc".
    if (command.board.empty()) {
        command.board = DemoBoardFolder();
    }
    if (command.machine.empty()) {
        command.machine = command.board + "/machine.desc";
    }
    return command;
}

// The outcome line always comes first; each section asked for follows under a heading that starts
// with "--- ", in a fixed order whatever the order of the options.
std::string FormatReport(const CommandLine& command, const SimulationResult& result) {
    std::string text = std::string(OutcomeName(result.outcome)) + ": " + result.reason + "\n";
    if (command.screen) {
        text += "--- screen\n" + ScreenReport(result, command.screenAttributes);
    }
    if (command.vars) {
        text += "--- variables\n" + VariablesReport(result);
    }
    if (command.log) {
        text += "--- log\n" + result.log;
    }
    if (!command.pngFile.empty()) {
        // The picture was already written, or not, during the run; this only tells what came of
        // it. The result also says which kind of screen was drawn, as that depends on what was
        // showing at the end.
        std::string kind = result.pngText ? "text screen" : "graphics screen";
        text += result.pngSaved
                    ? "--- " + kind + " saved to " + command.pngFile + "\n"
                    : "--- no screen saved: " + command.pngFile + " cannot be written\n";
    }
    return text;
}

// Each wait for an event accepts its own outcome and no other: under --until setup, a run that
// boots instead gives 1. The screen text is the one wait that also looks at the final screen, so
// its case leaves the switch.
int ExitStatus(const CommandLine& command, const SimulationResult& result) {
    switch (command.stopWhen) {
    case StopWhen::Never:
        return result.outcome == Outcome::Booted || result.outcome == Outcome::Halted ? 0 : 1;
    case StopWhen::Booted:
        return result.outcome == Outcome::Booted ? 0 : 1;
    case StopWhen::Halted:
        return result.outcome == Outcome::Halted ? 0 : 1;
    case StopWhen::Setup:
        return result.outcome == Outcome::Setup ? 0 : 1;
    case StopWhen::Idle:
        return result.outcome == Outcome::Idle ? 0 : 1;
    case StopWhen::ScreenText:
        break;
    }
    // A run that ended in a boot or halt first still meets the wait when its last screen shows
    // the text.
    bool shown = false;
    // Rows are searched one by one in UTF-8, the form the text has on the command line, so a text
    // that continues on the next row is not found.
    for (const std::u16string& row : result.screen) {
        shown |= host::Utf16ToUtf8(row).find(command.stopText) != std::string::npos;
    }
    return result.outcome == Outcome::ScreenText || shown ? 0 : 1;
}

// Besides naming the file this creates its folder, so that the store can be written there when the
// run ends. The file itself is not created.
std::string DefaultVariableFile(const std::string& board) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base;
    // Only an absolute path counts; a relative or empty XDG_STATE_HOME is passed over in favour of
    // HOME, as the XDG base directory rules ask.
    if (state != nullptr && *state == '/') {
        base = state;
    } else if (home != nullptr && *home == '/') {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        return "";
    }
    std::filesystem::path folder = std::filesystem::path(board).lexically_normal();
    // A path with a trailing slash has no filename of its own, so its parent is taken:
    // "boards/demo/" and "boards/demo" both give "demo.vars". For "/" no name remains and "board"
    // is used.
    std::string name = (folder.has_filename() ? folder : folder.parent_path()).filename().string();
    std::error_code error;
    // The error_code form does not throw, and a folder that already exists is no error. A failure
    // gives an empty result, the same as when neither variable is usable.
    std::filesystem::create_directories(base / "bootsim", error);
    return error ? "" : (base / "bootsim" / ((name.empty() ? "board" : name) + ".vars")).string();
}

namespace {

// The machine and the key script the command line names; false with a message on stderr.
bool ReadInputs(const CommandLine& command, SimulationOptions* options) {
    std::string message;
    std::optional<std::string> machineText = ReadFile(command.machine, &message);
    if (!machineText) {
        std::cerr << "bootsim: " << message << "\n";
        return false;
    }
    MachineError machineError;
    std::optional<MachineDescription> machine = ParseMachine(*machineText, &machineError);
    if (!machine) {
        std::cerr << "bootsim: " << machineError.Format(command.machine) << "\n";
        return false;
    }
    options->machine = std::move(*machine);
    // Has to follow the assignment above, which replaces the whole description. The parser
    // receives only text and cannot know the folder; for "boards/demo/machine.desc" it is
    // "boards/demo".
    options->machine.folder = std::filesystem::path(command.machine).parent_path().string();
    // Without --keys the script in the options stays empty and the machine alone is enough.
    if (command.keys.empty()) {
        return true;
    }
    std::optional<std::string> script = ReadFile(command.keys, &message);
    if (!script) {
        std::cerr << "bootsim: " << message << "\n";
        return false;
    }
    KeyScriptError keyError;
    std::optional<std::vector<ScriptKey>> keys = ParseKeyScript(*script, &keyError);
    if (!keys) {
        std::cerr << "bootsim: " << command.keys << ":" << keyError.line << ": " << keyError.message
                  << "\n";
        return false;
    }
    options->keys = std::move(*keys);
    return true;
}

} // namespace

// Draws a grid file as the board's graphics console would show it, with the font of the host
// firmware's HII database.
int DrawGrid(const CommandLine& command) {
    std::string message;
    std::optional<std::string> text = ReadFile(command.gridFile, &message);
    // When the file could not be read, the parser is skipped and `message` keeps the reason from
    // ReadFile; otherwise the parser supplies it. Either way a missing grid comes with a message
    // for the line below.
    std::optional<ScreenGrid> grid = text ? ParseScreenGrid(*text, &message) : std::nullopt;
    // A missing --png is reported ahead of any trouble with the grid, since without it there is
    // nowhere to draw to.
    if (!grid || command.pngFile.empty()) {
        std::cerr << "bootsim: "
                  << (command.pngFile.empty() ? "--grid needs --png"
                                              : command.gridFile + ": " + message)
                  << "\n";
        return 2;
    }
    // This firmware boots nothing: it is made for its HII database, which supplies the font, and
    // goes away when the function returns.
    host::Firmware firmware;
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    Picture picture = DrawTextScreen(*grid, firmware.framework().installHiiDatabase());
    if (!SavePicturePng(picture, command.pngFile)) {
        std::cerr << "bootsim: " << command.pngFile << " cannot be written\n";
        // Status 1 and not 2: the options and the grid were good, and only the writing failed.
        return 1;
    }
    std::cout << "--- text screen saved to " << command.pngFile << "\n";
    return 0;
}

// Returns the exit status of the process. The order of the steps decides which error is seen
// first: options, then the machine and the keys, then the board, which is compiled last.
int RunBootsim(const std::vector<std::string>& arguments) {
    // Handled before the parser, which has no --help among its options, and only when it is the
    // sole argument.
    if (arguments.size() == 1 && arguments[0] == "--help") {
        std::cout << USAGE << "\n" << HELP;
        return 0;
    }
    std::string message;
    std::optional<CommandLine> command = ParseCommandLine(arguments, &message);
    if (!command) {
        std::cerr << "bootsim: " << message;
        return 2;
    }
    // Comes before the inputs are read, so a grid can be drawn with no machine description or
    // board at hand.
    if (!command->gridFile.empty()) {
        return DrawGrid(*command);
    }
    SimulationOptions options;
    options.stopWhen = command->stopWhen;
    options.stopText = command->stopText;
    if (!ReadInputs(*command, &options)) {
        return 2;
    }
    std::optional<Board> board = LoadBoard(command->board, &message);
    if (!board) {
        std::cerr << "bootsim: the board does not compile:\n" << message;
        return 2;
    }
    options.variableFile = command->variableFile;
    options.fresh = command->fresh;
    options.continueAfterImage = command->continueAfterImage;
    options.pngFile = command->pngFile;
    // Filled by position: text output first, then the byte count, in the order BootLogOptions
    // declares them.
    options.log = {command->logTextOutput, command->logBytes};
    // The simulator's own limit is already in the options, and a 0 must not overwrite it.
    if (command->timeLimit != 0) {
        options.timeLimit = command->timeLimit;
    }
    if (!command->headless) {
        // Only an interactive run gets a store by default. A headless one keeps the empty name and
        // so starts from the machine description each time, which makes its result independent of
        // earlier runs.
        if (options.variableFile.empty()) {
            options.variableFile = DefaultVariableFile(command->board);
        }
        return RunInTerminal(*board, options);
    }
    SimulationResult result = Simulate(*board, options);
    // The report is printed whatever the outcome, so a run that missed its --until still shows the
    // screen or log that was asked for.
    std::cout << FormatReport(*command, result);
    return ExitStatus(*command, result);
}

} // namespace sim
