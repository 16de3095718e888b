// The demo machine's boot with a time-out of 0, from the driver's entry to the first image it
// starts: run under callgrind with collection off at the start, it switches collection on as the
// entry begins and off as the image starts. It prints the pool bytes live at the entry, the peak
// up to the start, and the variable writes of the whole boot (all, and non-volatile ones).
#include "sim/Simulator.h"

#include "platform/host/Firmware.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

struct Figures {
    uint64_t liveAtEntry = 0;
    uint64_t peakAtStart = 0;
    bool started = false;
};

std::optional<sim::MachineDescription> DemoMachineWithoutWait() {
    std::ifstream file(sim::DemoBoardFolder() + "/machine.desc");
    std::ostringstream text;
    text << file.rdbuf();
    sim::MachineError error;
    std::optional<sim::MachineDescription> machine = sim::ParseMachine(text.str(), &error);
    if (!machine) {
        std::fprintf(stderr, "%s\n", error.Format("machine.desc").c_str());
        return std::nullopt;
    }
    for (sim::MachineVariable& variable : machine->variables) {
        if (variable.name == u"Setup" && variable.data.size() >= 2) {
            variable.data[0] = 0;
            variable.data[1] = 0;
        }
    }
    return machine;
}

void Observe(Figures* figures, sim::SimulationOptions::RunPoint point, host::Firmware& firmware) {
    if (point == sim::SimulationOptions::RunPoint::DriverEntry) {
        figures->liveAtEntry = firmware.poolStats().liveBytes;
        CALLGRIND_TOGGLE_COLLECT;
    } else if (!figures->started) {
        CALLGRIND_TOGGLE_COLLECT;
        figures->started = true;
        figures->peakAtStart = firmware.poolStats().peakBytes;
    }
}

int CountLines(const std::string& log, const std::string& word, const std::string& also) {
    int count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find(word);
        count += at != std::string::npos && line.find(also, at) != std::string::npos;
    }
    return count;
}

} // namespace

int main() {
    std::string message;
    std::optional<sim::Board> board = sim::LoadBoard(sim::DemoBoardFolder(), &message);
    std::optional<sim::MachineDescription> machine = DemoMachineWithoutWait();
    if (!board || !machine) {
        std::fprintf(stderr, "%s", message.c_str());
        return 1;
    }
    Figures figures;
    sim::SimulationOptions options;
    options.machine = std::move(*machine);
    options.stopWhen = sim::StopWhen::Booted;
    // The figures are the driver's own: no simulator watch stands between it and the services.
    options.hang.watch = false;
    options.observe = [&figures](sim::SimulationOptions::RunPoint point, host::Firmware& firmware) {
        Observe(&figures, point, firmware);
    };
    sim::SimulationResult result = sim::Simulate(*board, options);
    if (result.outcome != sim::Outcome::Booted || !figures.started) {
        std::fprintf(stderr, "the demo machine did not boot: %s\n", result.reason.c_str());
        return 1;
    }
    std::printf("%llu %llu %d %d\n", static_cast<unsigned long long>(figures.liveAtEntry),
                static_cast<unsigned long long>(figures.peakAtStart),
                CountLines(result.log, " write ", " ") + CountLines(result.log, " delete ", " "),
                CountLines(result.log, " write ", "nv"));
    return 0;
}
