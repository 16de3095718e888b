/*
 * Prepares simulator runs from text and looks up what a finished run left on its screen and in its
 * variable store. A test reads a machine description, passes it with its keys through Options,
 * simulates the demo board with the result, and then searches that result. The path and the board
 * are function-local statics built on the first call and shared by later callers in the process;
 * the other helpers keep no state of their own.
 */
#include "tests/scenarios/ScenarioRun.h"

#include "platform/framework/HiiDatabase.h"
#include "platform/host/FrameworkServices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace scenario {

const std::string& Machine80x25Path() {
    static const std::string path =
        sim::SourceFolder() + "/tests/scenarios/golden/machines/text-80x25.desc";
    return path;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

const sim::Board& DemoBoard() {
    static const sim::Board board = [] {
        std::string message;
        std::optional<sim::Board> loaded = sim::LoadBoard(sim::DemoBoardFolder(), &message);
        if (!loaded) {
            ADD_FAILURE() << message;
            return sim::Board{};
        }
        return *loaded;
    }();
    return board;
}

std::optional<sim::SimulationOptions> Options(const std::string& machineText,
                                              const std::string& keys, sim::StopWhen stopWhen,
                                              std::string* error) {
    sim::MachineError machineError;
    std::optional<sim::MachineDescription> machine = sim::ParseMachine(machineText, &machineError);
    // The machine is checked before the keys, so when both texts are malformed the error tells of
    // the machine.
    if (!machine) {
        *error = machineError.Format("machine");
        return std::nullopt;
    }
    sim::KeyScriptError keyError;
    std::optional<std::vector<sim::ScriptKey>> script = sim::ParseKeyScript(keys, &keyError);
    if (!script) {
        *error = keyError.message;
        return std::nullopt;
    }
    sim::SimulationOptions options;
    options.machine = *machine;
    options.keys = *script;
    options.stopWhen = stopWhen;
    options.timeLimit = 60 * sim::SECOND;
    return options;
}

int ScreenRowOf(const std::vector<std::u16string>& screen, const std::string& text) {
    for (size_t row = 0; row < screen.size(); row++) {
        // The cut turns U+2500 into a zero byte, so a frame line cannot be found here by its UTF-8
        // text; search for plain characters.
        std::string narrow(screen[row].begin(), screen[row].end());
        if (narrow.find(text) != std::string::npos) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

std::string ScreenRowHolding(const std::vector<std::u16string>& screen, const std::string& text) {
    int row = ScreenRowOf(screen, text);
    return row < 0 ? std::string() : std::string(screen[row].begin(), screen[row].end());
}

// The pointer leads into `result.variables`, so it holds only while that result lives and its list
// is unchanged.
const host::Variable* FindVariable(const sim::SimulationResult& result,
                                   const std::u16string& name) {
    for (const host::Variable& variable : result.variables) {
        if (variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

size_t HiiStrings(host::Firmware& firmware) {
    return HiiStringCount(DatabaseOf(firmware.framework().installHiiDatabase()));
}

} // namespace scenario
