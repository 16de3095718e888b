// The machine's legacy BIOS: the stand-in protocol over the BBS devices of the description,
// installed unless the description says the board has none. A legacy boot ends the boot.
#pragma once

#include "platform/framework/LegacyBiosStandIn.h"
#include "sim/Machine.h"

#include <string>

namespace sim {

class MachineLegacy {
public:
    // Installs through the driver's service globals, which must point at the machine's firmware.
    explicit MachineLegacy(const MachineDescription& machine);
    ~MachineLegacy();
    MachineLegacy(const MachineLegacy&) = delete;
    MachineLegacy& operator=(const MachineLegacy&) = delete;

    // Told the booted device's description, on the driver's thread; it may end the run.
    using Booted = void (*)(const std::string& description);
    void SetBooted(Booted booted) { booted_ = booted; }

private:
    static VOID BootedEntry(VOID* context, UINT16 bbsIndex);

    LegacyBiosStandIn* standIn_ = nullptr;
    Booted booted_ = nullptr;
};

} // namespace sim
