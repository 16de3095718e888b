// What the setup benches measure around one event: the screen cells it changed and the characters
// its text-output calls wrote, and the demo machine they run on.
#pragma once

#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "sim/Simulator.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Every cell of the console, its character and attribute, row by row.
using Grid = std::vector<std::pair<char16_t, uint8_t>>;

Grid Snapshot(host::TextConsole& console);

size_t CellsChanged(const Grid& before, const Grid& after);

// The characters of the OutputString calls from the `from`th call on.
size_t CharactersWritten(const std::vector<host::ConsoleCall>& calls, size_t from = 0);

// Tokens the machine's HII database holds, over every handle: what added strings cost it.
size_t HiiStringCount(host::Firmware& firmware);

// The pool in use and the HII strings held at each of a run's moments, for the benches that repeat
// a visit and show what each one keeps.
struct VisitCosts {
    std::vector<uint64_t> pool;
    std::vector<size_t> strings;

    void Record(host::Firmware& firmware);
    size_t Count() const { return pool.size(); }
    // The pool levels on one line and the string counts on the next.
    void Print() const;
};

// The case of a bench's table named `name` on its command line; nothing where none is.
template <typename Case, size_t N>
const Case* FindCase(const Case (&cases)[N], const std::string& name) {
    for (const Case& candidate : cases) {
        if (name == candidate.name) {
            return &candidate;
        }
    }
    return nullptr;
}

// The 80 x 25 machine of the golden screens, with `extra` lines after it; nothing, and the reason
// on stderr, where it does not parse.
std::optional<sim::MachineDescription> DemoMachine(const std::string& extra = "");

} // namespace bench
