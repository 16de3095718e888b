// The lines of a machine description read outside the main reader, each by the module that
// builds what it describes: the real-time clock here, the BBS entries in MachineLegacy, the
// platform's badging, timed calls and hand-off blocks in MachinePlatform.
#pragma once

#include "sim/Machine.h"
#include "sim/Tokens.h"

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// False with a message when the line is not one the kind takes.
using MachineLineReader = bool (*)(MachineDescription& machine, const std::vector<Word>& words,
                                   std::string* message);

// The reader of a line kind, or null for one not read here.
MachineLineReader FindMachineLineReader(std::string_view kind);

// clock YYYY-MM-DD HH:MM:SS
bool ReadClockLine(MachineDescription& machine, const std::vector<Word>& words,
                   std::string* message);

} // namespace sim
