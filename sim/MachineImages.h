// The disks of a machine description as disk images, and the host storage that serves them.
// Images are made once per simulation by the tools people make them with (mkfs.fat, mtools,
// sgdisk); every start of the machine serves fresh copies, as a real disk would after a reset.
#pragma once

#include "platform/host/Storage.h"
#include "sim/Machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {
class Firmware;
}

namespace sim {

struct MachineImage {
    host::StorageKind kind = host::STORAGE_SATA;
    bool removable = false;
    std::vector<uint8_t> bytes;
};

using MachineImages = std::vector<MachineImage>;

// Null with the message of the failing tool or of a missing test loader.
std::optional<MachineImages> MakeMachineImages(const MachineDescription& machine,
                                               std::string* message);

// The machine's disks on the firmware's handle database, for as long as it lives.
class MachineStorage {
public:
    MachineStorage(host::Firmware& firmware, const MachineImages& images);
    const std::vector<host::StorageDevice>& devices() const { return devices_; }

private:
    host::Storage storage_;
    std::vector<host::StorageDevice> devices_;
};

} // namespace sim
