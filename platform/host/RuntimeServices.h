// The runtime services of the host firmware: variables on the current VariableStore, the
// real-time clock running with the current EventQueue's virtual clock, and ResetSystem through a
// hook the host sets. Wake-up times, capsules, virtual-address mapping and the high monotonic
// count answer EFI_UNSUPPORTED.
#pragma once

#include "efi/RuntimeServices.h"
#include "platform/host/CurrentInstance.h"
#include "platform/host/Events.h"
#include "platform/host/RealTimeClock.h"

#include <functional>

namespace host {

// ResetSystem never returns to its caller, so the hook must not return either: it ends the run
// (switching back to the host's own stack, exiting the process, failing the test). A hook that
// returns all the same ends the process with a message.
using ResetHook = std::function<void(EFI_RESET_TYPE type, EFI_STATUS status)>;

// The machine behind the runtime services other than its variables: the clock and the reset line.
// One is current at a time (the newest alive); the runtime-services table serves it. A host that
// restarts the machine keeps this object, as a board keeps its battery-backed clock running.
class RuntimeMachine : public CurrentInstance<RuntimeMachine> {
public:
    explicit RuntimeMachine(const EventQueue& events, const EFI_TIME& start = DefaultStartTime());
    RuntimeMachine(const RuntimeMachine&) = delete;
    RuntimeMachine& operator=(const RuntimeMachine&) = delete;

    static RuntimeMachine& Current();

    EFI_STATUS getTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) const;
    EFI_STATUS setTime(const EFI_TIME* time);

    // Without a hook, a reset reports itself and aborts the process.
    void setResetHook(ResetHook hook);
    [[noreturn]] void reset(EFI_RESET_TYPE type, EFI_STATUS status);

private:
    const EventQueue& events_;
    RealTimeClock clock_;
    ResetHook resetHook_;
};

// Sets every service member of a runtime-services table.
void FillRuntimeServices(EFI_RUNTIME_SERVICES* services);

} // namespace host
