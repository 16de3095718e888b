#include "sim/CommandLine.h"

#include "platform/host/Utf8.h"
#include "sim/LogNames.h"
#include "sim/ScreenGrid.h"
#include "sim/Terminal.h"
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

constexpr const char* USAGE =
    "usage: bootsim [--help] [--board DIR] [--machine FILE] [--variables FILE]\n"
    "               [--keys FILE] [--until booted|halted|setup|TEXT]\n"
    "               [--screen | --screen=attr] [--vars] [--log] [--png FILE]\n"
    "Without --keys, --until, --screen, --vars, --log or --png the board boots in the terminal.\n"
    "--screen=attr follows each row with its foreground and background colours, one hex\n"
    "digit per cell. --png saves the final graphics screen of a machine with a display.\n";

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

bool SetLogBytes(CommandLine* command, const std::string& value) {
    std::optional<uint64_t> bytes = ParseNumber(value, MAX_VARIABLE_DATA);
    command->logBytes = bytes.value_or(0);
    return bytes.has_value();
}

bool SetTimeLimit(CommandLine* command, const std::string& value) {
    std::optional<uint64_t> limit = ParseDuration(value, MAX_TIME_LIMIT);
    command->timeLimit = limit.value_or(0);
    return limit.has_value() && *limit > 0;
}

// An option with a value: a text kept as it stands, or one that `set` reads.
struct ValueOption {
    const char* name;
    std::string CommandLine::*text;
    bool (*set)(CommandLine* command, const std::string& value);
    // The option asks for a headless run.
    bool headless;
};

constexpr ValueOption VALUE_OPTIONS[] = {
    {"--board", &CommandLine::board, nullptr, false},
    {"--machine", &CommandLine::machine, nullptr, false},
    {"--keys", &CommandLine::keys, nullptr, true},
    {"--variables", &CommandLine::variableFile, nullptr, false},
    {"--png", &CommandLine::pngFile, nullptr, true},
    {"--until", nullptr, SetUntil, true},
    {"--log-bytes", nullptr, SetLogBytes, false},
    {"--time-limit", nullptr, SetTimeLimit, false},
};

bool SetValue(CommandLine* command, const ValueOption& option, const std::string& value) {
    if (option.text != nullptr) {
        command->*option.text = value;
        return true;
    }
    return option.set(command, value);
}

bool SetFlag(CommandLine* command, const std::string& option) {
    if (option == "--screen" || option == "--screen=attr") {
        command->screen = true;
        command->screenAttributes = option == "--screen=attr";
    } else if (option == "--vars") {
        command->vars = true;
    } else if (option == "--log" || option == "--log=events") {
        command->log = true;
        command->logTextOutput = option == "--log";
    } else if (option == "--fresh") {
        command->fresh = true;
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
        if (found == nullptr || i + 1 >= arguments.size()) {
            *message = (found == nullptr ? "unknown option " : "missing value for ") + option +
                       "\n" + USAGE;
            return std::nullopt;
        }
        if (!SetValue(&command, *found, arguments[++i])) {
            *message = "bad value \"" + arguments[i] + "\" for " + option + "\n" + USAGE;
            return std::nullopt;
        }
        command.headless |= found->headless;
    }
    if (command.board.empty()) {
        command.board = DemoBoardFolder();
    }
    if (command.machine.empty()) {
        command.machine = command.board + "/machine.desc";
    }
    return command;
}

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
        std::string kind = result.pngText ? "text screen" : "graphics screen";
        text += result.pngSaved ? "--- " + kind + " saved to " + command.pngFile + "\n"
                                : "--- no screen saved: " + command.pngFile + " cannot be written\n";
    }
    return text;
}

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
    for (const std::u16string& row : result.screen) {
        shown |= host::Utf16ToUtf8(row).find(command.stopText) != std::string::npos;
    }
    return result.outcome == Outcome::ScreenText || shown ? 0 : 1;
}

std::string DefaultVariableFile(const std::string& board) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base;
    if (state != nullptr && *state == '/') {
        base = state;
    } else if (home != nullptr && *home == '/') {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        return "";
    }
    std::filesystem::path folder = std::filesystem::path(board).lexically_normal();
    std::string name = (folder.has_filename() ? folder : folder.parent_path()).filename().string();
    std::error_code error;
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

int RunBootsim(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0] == "--help") {
        std::cout << USAGE;
        return 0;
    }
    std::string message;
    std::optional<CommandLine> command = ParseCommandLine(arguments, &message);
    if (!command) {
        std::cerr << "bootsim: " << message;
        return 2;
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
    options.pngFile = command->pngFile;
    options.log = {command->logTextOutput, command->logBytes};
    if (command->timeLimit != 0) {
        options.timeLimit = command->timeLimit;
    }
    if (!command->headless) {
        if (options.variableFile.empty()) {
            options.variableFile = DefaultVariableFile(command->board);
        }
        return RunInTerminal(*board, options);
    }
    SimulationResult result = Simulate(*board, options);
    std::cout << FormatReport(*command, result);
    return ExitStatus(*command, result);
}

} // namespace sim
