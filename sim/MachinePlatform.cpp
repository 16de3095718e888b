#include "sim/MachinePlatform.h"

#include "platform/framework/JpegDecoderStandIn.h"
#include "platform/host/ConfigurationTables.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/PortSpace.h"
#include "tests/support/HobListBuilder.h"

namespace sim {

std::vector<host::GraphicsMode> GraphicsModesOf(const MachineDescription& machine) {
    std::vector<host::GraphicsMode> modes;
    for (const auto& [width, height] : machine.graphicsModes) {
        modes.push_back({width, height});
    }
    return modes;
}

MachinePlatform::MachinePlatform(host::Firmware& firmware, const MachineDescription& machine,
                                 BootLog& log) {
    host::FrameworkServices& framework = firmware.framework();
    framework.installConsoleControl();
    framework.installWarningLog(machine.warnings);
    framework.installDataHub();
    framework.installStatusCode([&log](const host::StatusCodeReport& report) {
        log.AddStatusCode(report.type, report.value, report.instance);
    });
    EFI_HANDLE decoder = nullptr;
    (void)InstallJpegDecoderStandIn(&decoder);
    installHobList(firmware, machine);
    firmware.ports().write(host::PORT_POST_CODE, machine.postCode);
}

void MachinePlatform::installHobList(host::Firmware& firmware, const MachineDescription& machine) {
    HobListBuilder builder(machine.bootMode);
    if (machine.manufacturingMode) {
        builder.guidHob(MANUFACTURING_DEFAULTS_HOB_GUID, ManufacturingDefaultsHobData());
    }
    hobList_ = builder.build();
    firmware.configurationTables().install(&EFI_HOB_LIST_GUID, hobList_.data());
}

} // namespace sim
