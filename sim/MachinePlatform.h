// What the machine's platform provides beside its consoles and disks: the display adapter, the
// Framework protocols a board's firmware carries (console control, warning log, data hub, status
// code, JPEG decoder), the hand-off blocks of the earlier boot phase and the POST-code latch.
#pragma once

#include "platform/host/Firmware.h"
#include "sim/BootLog.h"
#include "sim/Machine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The graphics modes for the firmware's options.
std::vector<host::GraphicsMode> GraphicsModesOf(const MachineDescription& machine);

class MachinePlatform {
public:
    // Installs through the driver's service globals, which must point at the firmware; the
    // status codes the platform receives go to the log.
    MachinePlatform(host::Firmware& firmware, const MachineDescription& machine, BootLog& log);
    MachinePlatform(const MachinePlatform&) = delete;
    MachinePlatform& operator=(const MachinePlatform&) = delete;

private:
    void installHobList(host::Firmware& firmware, const MachineDescription& machine);

    std::vector<uint64_t> hobList_;
};

} // namespace sim
