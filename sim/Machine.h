// The machine a board runs on, as a text file describes it (boards/MACHINE.md): the console's
// text modes, the disks with their partitions and files, the legacy BBS devices, the variables
// preset on a fresh machine and the CMOS bytes. Reading it checks everything it can; the
// simulator builds the host firmware from the result.
#pragma once

#include "efi/Guid.h"
#include "efi/RuntimeServices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct MachineFile {
    // Below the volume's root, '/' between the parts.
    std::string path;
    // The project's test loader when true, otherwise `text` as it stands.
    bool testLoader = false;
    std::string text;
};

struct MachineVolume {
    int fatBits = 0;
    std::string label;
    std::vector<MachineFile> files;
};

struct MachinePartition {
    // An sgdisk type code ("ef00", "0700").
    std::string typeCode;
    std::string uniqueGuid;
    uint64_t sectors = 0;
    // No file system when fatBits is 0.
    MachineVolume volume;
};

enum class DiskBus { Sata, Nvme, Usb };

struct MachineDisk {
    DiskBus bus = DiskBus::Sata;
    bool removable = false;
    // A GPT disk with partitions, or (empty guid) one FAT volume over the whole disk.
    std::string diskGuid;
    std::vector<MachinePartition> partitions;
    MachineVolume wholeDisk;
};

struct MachineBbsDevice {
    // BBS_FLOPPY, BBS_HARDDISK, BBS_CDROM, BBS_EMBED_NETWORK ...
    uint16_t deviceType = 0;
    std::string description;
    bool mediaPresent = true;
};

struct MachineVariable {
    std::u16string name;
    EFI_GUID guid{};
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
};

struct MachineDescription {
    std::vector<std::pair<uint32_t, uint32_t>> textModes = {{80, 25}, {80, 50}, {100, 31}};
    std::vector<MachineDisk> disks;
    std::vector<MachineBbsDevice> bbsDevices;
    bool legacyBios = true;
    std::vector<MachineVariable> variables;
    std::vector<std::pair<uint8_t, uint8_t>> cmos;
    // Resolutions of the graphics output, mode 0 first; none: the machine has no display adapter.
    std::vector<std::pair<uint32_t, uint32_t>> graphicsModes;
    // Warning codes the platform logged during this boot.
    std::vector<uint32_t> warnings;
    // The boot mode of the hand-off blocks (5: resuming from S4).
    uint32_t bootMode = 0;
    // The earlier phase marks a boot with manufacturing defaults.
    bool manufacturingMode = false;
    // The last code written to the POST-code port.
    uint8_t postCode = 0;

    // Read by the line readers of MachineLines.h.
    // What the real-time clock shows when the machine first starts; none: the host's default.
    std::optional<EFI_TIME> clock;
    // The form set driver with its own form callback (FormCallbackDriver.h).
    bool formCallbackDriver = false;
};

struct MachineError {
    int line = 0;
    std::string message;
    std::string Format(const std::string& fileName) const;
};

// Null with the first error when the text is not a well-formed description.
std::optional<MachineDescription> ParseMachine(const std::string& text, MachineError* error);

} // namespace sim
