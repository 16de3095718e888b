/*
 * Measures a host firmware around an event for the benches: a bench snapshots the console, runs
 * the event, snapshots again and compares both grids, while pool and string levels are recorded
 * per visit. The machine description is built separately, from a file plus the caller's lines.
 */
#include "bench/BenchScreen.h"

#include "platform/framework/HiiDatabase.h"
#include "platform/host/FrameworkServices.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {

Grid Snapshot(host::TextConsole& console) {
    Grid grid;
    for (uint32_t row = 0; row < console.rows(); row++) {
        for (uint32_t column = 0; column < console.columns(); column++) {
            // On 80 columns, column 5 of row 2 lands at index 165.
            grid.emplace_back(console.charAt(column, row), console.attributeAt(column, row));
        }
    }
    return grid;
}

size_t CellsChanged(const Grid& before, const Grid& after) {
    size_t cells = 0;
    // Cells pair by index, so both grids need the same column count; cells past the shorter grid's
    // end are not counted.
    for (size_t cell = 0; cell < before.size() && cell < after.size(); cell++) {
        cells += before[cell] != after[cell];
    }
    return cells;
}

size_t CharactersWritten(const std::vector<host::ConsoleCall>& calls, size_t from) {
    size_t characters = 0;
    for (size_t i = from; i < calls.size(); i++) {
        if (calls[i].kind == host::ConsoleCallKind::OutputString) {
            characters += calls[i].text.size();
        }
    }
    return characters;
}

size_t HiiStringCount(host::Firmware& firmware) {
    // Without the leading ::, lookup would stop at this function's own name in bench.
    return ::HiiStringCount(DatabaseOf(firmware.framework().installHiiDatabase()));
}

void VisitCosts::Record(host::Firmware& firmware) {
    pool.push_back(firmware.poolStats().liveBytes);
    strings.push_back(HiiStringCount(firmware));
}

void VisitCosts::Print() const {
    for (uint64_t level : pool) {
        std::printf("%llu ", static_cast<unsigned long long>(level));
    }
    std::printf("\n");
    for (size_t count : strings) {
        std::printf("%zu ", count);
    }
    std::printf("\n");
}

std::optional<sim::MachineDescription> DemoMachine(const std::string& extra) {
    std::ifstream file(sim::SourceFolder() + "/tests/scenarios/golden/machines/text-80x25.desc");
    std::ostringstream text;
    // Nothing separates the two, so extra must bring its own newline where one is needed.
    text << file.rdbuf() << extra;
    sim::MachineError error;
    std::optional<sim::MachineDescription> machine = sim::ParseMachine(text.str(), &error);
    if (!machine) {
        std::fprintf(stderr, "%s\n", error.Format("machine").c_str());
    }
    return machine;
}

} // namespace bench
