#include "sim/MachineLegacy.h"

#include "platform/host/FatalError.h"

namespace sim {

MachineLegacy::MachineLegacy(const MachineDescription& machine) {
    if (!machine.legacyBios) {
        return;
    }
    if (EFI_ERROR(CreateLegacyBiosStandIn(&standIn_))) {
        host::FatalError("no memory for the legacy BIOS stand-in");
    }
    // The table holds STAND_IN_BBS_ENTRIES devices; later ones are left out.
    for (size_t i = 0; i < machine.bbsDevices.size() && i < STAND_IN_BBS_ENTRIES; i++) {
        const MachineBbsDevice& device = machine.bbsDevices[i];
        StandInDevice entry{static_cast<UINT16>(i),
                            device.deviceType,
                            BBS_UNPRIORITIZED_ENTRY,
                            nullptr,
                            reinterpret_cast<const CHAR8*>(device.description.c_str()),
                            device.mediaPresent};
        if (EFI_ERROR(DescribeStandInDevice(standIn_, &entry))) {
            host::FatalError("a BBS device does not fit the table");
        }
    }
    standIn_->booted = BootedEntry;
    // The callback finds this object again through the raw pointer, so the object must stay at its
    // address.
    standIn_->bootedContext = this;
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(InstallLegacyBiosStandIn(standIn_, &handle))) {
        host::FatalError("the legacy BIOS stand-in could not be installed");
    }
}

MachineLegacy::~MachineLegacy() {
    if (standIn_ != nullptr) {
        DestroyLegacyBiosStandIn(&standIn_);
    }
}

VOID MachineLegacy::BootedEntry(VOID* context, UINT16 bbsIndex) {
    auto* self = static_cast<MachineLegacy*>(context);
    if (self->booted_ != nullptr) {
        self->booted_(reinterpret_cast<const char*>(self->standIn_->descriptions[bbsIndex]));
    }
}

} // namespace sim
