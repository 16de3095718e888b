#include "sim/CommandLine.h"

#include "platform/host/Utf8.h"
#include "sim/Terminal.h"

#include <cstdio>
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

void SetUntil(CommandLine* command, const std::string& value) {
    const std::pair<const char*, StopWhen> WORDS[] = {
        {"booted", StopWhen::Booted},
                                                       {"halted", StopWhen::Halted},
                                                       {"setup", StopWhen::Setup},
                                                       {"idle", StopWhen::Idle}};
    for (const auto& [word, stop] : WORDS) {
        if (value == word) {
            command->stopWhen = stop;
            return;
        }
    }
    command->stopWhen = StopWhen::ScreenText;
    command->stopText = value;
}

// Options that take a value, and where it goes.
std::string* ValueOf(CommandLine* command, const std::string& option) {
    if (option == "--board") {
        return &command->board;
    }
    if (option == "--machine") {
        return &command->machine;
    }
    if (option == "--keys") {
        return &command->keys;
    }
    if (option == "--variables") {
        return &command->variableFile;
    }
    if (option == "--png") {
        return &command->pngFile;
    }
    return nullptr;
}

bool SetFlag(CommandLine* command, const std::string& option) {
    if (option == "--screen" || option == "--screen=attr") {
        command->screen = true;
        command->screenAttributes = option == "--screen=attr";
    } else if (option == "--vars") {
        command->vars = true;
    } else if (option == "--log") {
        command->log = true;
    } else {
        return false;
    }
    command->headless = true;
    return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        text += digits;
    }
    return text;
}

std::string ScreenReport(const SimulationResult& result, bool attributes) {
    std::string text;
    const char* DIGITS = "0123456789abcdef";
    for (size_t row = 0; row < result.screen.size(); row++) {
        text += host::Utf16ToUtf8(result.screen[row]) + "\n";
        if (!attributes) {
            continue;
        }
        std::string foreground;
        std::string background;
        for (uint8_t attribute : result.attributes[row]) {
            foreground.push_back(DIGITS[attribute & 0xF]);
            background.push_back(DIGITS[(attribute >> 4) & 0x7]);
        }
        text += foreground + "\n" + background + "\n";
    }
    return text;
}

std::string VariablesReport(const SimulationResult& result) {
    std::string text;
    for (const host::Variable& variable : result.variables) {
        const EFI_GUID& guid = variable.guid;
        char head[96];
        std::snprintf(head, sizeof(head),
                      " %08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X attributes %u size %zu ",
                      guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                      guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                      guid.Data4[7], variable.attributes, variable.data.size());
        text += host::Utf16ToUtf8(variable.name) + head + Hex(variable.data) + "\n";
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
        std::string* value = ValueOf(&command, option);
        bool until = option == "--until";
        if ((value == nullptr && !until) || i + 1 >= arguments.size()) {
            *message = (value == nullptr && !until ? "unknown option " : "missing value for ") +
                       option + "\n" + USAGE;
            return std::nullopt;
        }
        if (until) {
            SetUntil(&command, arguments[++i]);
        } else {
            *value = arguments[++i];
        }
        command.headless |= until || option == "--keys" || option == "--png";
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
        text += result.pngSaved ? "--- graphics screen saved to " + command.pngFile + "\n"
                                : "--- no graphics screen saved: the machine has no display\n";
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
    options.pngFile = command->pngFile;
    if (!command->headless) {
        return RunInTerminal(*board, options);
    }
    SimulationResult result = Simulate(*board, options);
    std::cout << FormatReport(*command, result);
    return ExitStatus(*command, result);
}

} // namespace sim
