// Runs driver code that may never return (the boot manager's main sequence, a halt, a reset) on a
// thread of its own that is handed control in turn, so that the host can end the run from inside
// any firmware service and carry on. Ending a run ends the driver thread; the driver keeps no
// object with a destructor on those paths, so only the host's own frames unwind.
#pragma once

#include <functional>
#include <string>

namespace host {

enum class RunEnd { Returned, Halted, Reset, Ended };

struct RunResult {
    RunEnd end = RunEnd::Returned;
    std::string reason;
};

// Runs `body` on the driver thread and waits until it returns or the run is ended. For the run,
// the firmware's idle hook ends it as a halt (the driver waits for something that can never
// happen) and ResetSystem ends it as a reset.
RunResult RunDriver(const std::function<void()>& body);

// Ends the current run from the driver thread; does not return.
[[noreturn]] void EndRun(RunEnd end, const std::string& reason);

} // namespace host
