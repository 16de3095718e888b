// The simulator in a terminal: raw keyboard input decoded from the terminal's escape sequences,
// the text console drawn with the 16 UEFI colours as ANSI colours, the firmware's clock tied to
// the wall clock, and the terminal restored on every way out, signals included.
#pragma once

#include "sim/Simulator.h"

namespace sim {

// Boots the board in the terminal; returns the exit status once the user quits.
int RunInTerminal(const Board& board, SimulationOptions options);

} // namespace sim
