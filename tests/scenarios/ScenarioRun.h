// What the scenario tests share: the demo board loaded once, files read whole, a run's options
// built from a machine description and a key script, and the search of a run's screen rows and
// stored variables.
#pragma once

#include "platform/host/Firmware.h"
#include "sim/Simulator.h"

#include <optional>
#include <string>
#include <vector>

namespace scenario {

// The 80x25 text machine most scenarios run on.
const std::string& Machine80x25Path();

// The whole file as bytes; empty when it cannot be read.
std::string ReadText(const std::string& path);

// The demo board, loaded on first use; a load failure fails the test that asked for it.
const sim::Board& DemoBoard();

// Options for a run of `keys` on `machineText` until `stopWhen`, with a 60-second time-out;
// nothing, with the reason in `error`, where the machine or the keys do not parse.
std::optional<sim::SimulationOptions> Options(const std::string& machineText,
                                              const std::string& keys, sim::StopWhen stopWhen,
                                              std::string* error);

// The first row of `screen` that holds `text`, each cell cut to its low byte; -1 when none does.
int ScreenRowOf(const std::vector<std::u16string>& screen, const std::string& text);

// That row so cut, or empty when no row holds `text`.
std::string ScreenRowHolding(const std::vector<std::u16string>& screen, const std::string& text);

// The first variable of the run's store named `name`, whatever its GUID; null when there is none.
const host::Variable* FindVariable(const sim::SimulationResult& result, const std::u16string& name);

// The strings the machine's HII database holds over every handle: Framework HII cannot remove
// one, so this only grows with what is added.
size_t HiiStrings(host::Firmware& firmware);

} // namespace scenario
