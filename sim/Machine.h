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

// A BBS entry at a given index, as `bbs-entry` describes it (MachineLegacy.h).
struct MachineBbsEntry {
    uint16_t index = 0;
    uint16_t deviceType = 0;
    // None: the entry has no description string.
    std::optional<std::string> description;
    // The device path of a handle of the entry's own; empty: no handle of its own.
    std::vector<uint8_t> devicePath;
    // Or the handle of the description's disk with this number (1 is the first); 0: none.
    size_t disk = 0;
    // The model number of the entry's IDENTIFY data (entries 1 to 16, the IDE devices), and
    // whether the drive reports a SATA generation.
    std::optional<std::string> identifyModel;
    bool identifySata = false;
    uint16_t priority = 0xFFFE;
    bool mediaPresent = true;
    // The legacy boot of the device comes back, as from a boot sector that returns.
    bool bootReturns = false;
};

// A picture of the OEM badging protocol, as `badging` describes it (MachinePlatform.h).
struct MachinePicture {
    // BADGING_TYPE_LOGO or BADGING_TYPE_BADGE, and EFI_BADGING_FORMAT.
    uint32_t type = 0;
    uint32_t format = 0;
    // As written, below the description's folder unless absolute; the bytes once read.
    std::string file;
    std::vector<uint8_t> bytes;
    // EFI_BADGING_DISPLAY_ATTRIBUTE, with its coordinates.
    uint32_t placement = 8;
    uint64_t x = 0;
    uint64_t y = 0;
};

// A hand-off block after the phase-handoff one, in list order (`hob` lines).
struct MachineHob {
    enum class Kind { Guid, Other, ManufacturingMarker, End };
    Kind kind = Kind::Guid;
    EFI_GUID guid{};
    std::vector<uint8_t> data;
    uint16_t type = 0;
    uint16_t length = 0;
    // The manufacturing marker's text.
    std::u16string marker = u"MfgDefault";
};

struct MachineVariable {
    std::u16string name;
    EFI_GUID guid{};
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
};

// What the platform component does at a virtual time after the machine starts (`at` lines,
// MachinePlatform.h): a call of a boot-manager interface slot, or a variable write.
struct MachinePlatformCall {
    enum class Kind { Print, PrintInPlace, DrawString, HideLogo, Variable };
    uint64_t at = 0;
    Kind kind = Kind::Print;
    std::u16string text;
    // PrintBootMessageInPlace's mode; DrawGraphicsString's position, placement and colours.
    uint64_t mode = 0;
    uint64_t x = 0;
    uint64_t y = 0;
    uint32_t placement = 0;
    uint32_t foreground = 0;
    uint32_t background = 0;
    MachineVariable variable;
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
    // BBS entries at their own indexes; the `bbs` devices take the lowest indexes left.
    std::vector<MachineBbsEntry> bbsEntries;
    // The folder that relative file names of the description start from.
    std::string folder;
    // An OEM badging protocol, with these pictures (none: a platform that supplies none).
    bool badging = false;
    std::vector<MachinePicture> pictures;
    // The HOBs after the phase-handoff one, in order.
    std::vector<MachineHob> hobs;
    // Calls of the platform component, in the order written.
    std::vector<MachinePlatformCall> platformCalls;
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
