#include "sim/MachineLegacy.h"

#include "efi/DevicePath.h"
#include "platform/host/FatalError.h"
#include "platform/host/Firmware.h"
#include "platform/host/ProtocolDatabase.h"
#include "sim/LogNames.h"
#include "sim/PathText.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr UINTN FIRST_IDE_ENTRY = 1;
constexpr UINTN LAST_IDE_ENTRY = 16;
// ATA IDENTIFY: the model number in words 27 to 46, two characters a word, the first in the
// high byte; word 76 the SATA capabilities, whose generation bits say the drive is SATA.
constexpr UINTN IDENTIFY_MODEL_WORD = 27;
constexpr UINTN IDENTIFY_MODEL_WORDS = 20;
constexpr UINTN IDENTIFY_SATA_WORD = 76;
constexpr UINT16 SATA_GENERATION_1 = 0x0002;

constexpr std::pair<const char*, uint16_t> DEVICE_TYPES[] = {
    {"floppy", BBS_FLOPPY}, {"harddisk", BBS_HARDDISK}, {"cdrom", BBS_CDROM},
    {"pcmcia", BBS_PCMCIA}, {"usb", BBS_USB},           {"network", BBS_EMBED_NETWORK},
    {"bev", BBS_BEV_DEVICE}};

std::string DeviceTypeName(uint16_t deviceType) {
    for (const auto& [name, type] : DEVICE_TYPES) {
        if (type == deviceType) {
            return name;
        }
    }
    return "type " + std::to_string(deviceType);
}

std::optional<uint16_t> DeviceType(const std::string& word) {
    for (const auto& [name, type] : DEVICE_TYPES) {
        if (word == name) {
            return type;
        }
    }
    std::optional<uint64_t> number = ParseNumber(word, 0xFFFF);
    return number ? std::optional<uint16_t>(static_cast<uint16_t>(*number)) : std::nullopt;
}

// One option of a bbs-entry line and its value, if it takes one; false with a message.
bool ReadEntryOption(MachineBbsEntry& entry, const std::vector<Word>& words, size_t* i,
                     std::string* message) {
    const std::string& option = words[*i].text;
    const Word* value = *i + 1 < words.size() ? &words[*i + 1] : nullptr;
    auto fail = [message](const std::string& text) {
        *message = text;
        return false;
    };
    if (option == "no-media" || option == "returns" || option == "sata" ||
        option == "no-description") {
        entry.mediaPresent &= option != "no-media";
        entry.bootReturns |= option == "returns";
        entry.identifySata |= option == "sata";
        if (option == "no-description") {
            entry.description.reset();
        }
        return true;
    }
    if (value == nullptr) {
        return fail("bbs-entry: " + option + " needs a value");
    }
    *i += 1;
    if (option == "description" || option == "identify") {
        if (!value->quoted) {
            return fail("bbs-entry: " + option + " takes a quoted text");
        }
        (option == "description" ? entry.description : entry.identifyModel) = value->text;
        return true;
    }
    if (option == "path") {
        std::optional<std::vector<uint8_t>> path = ParseDevicePathText(value->text, message);
        entry.devicePath = path.value_or(std::vector<uint8_t>{});
        return path.has_value();
    }
    std::optional<uint64_t> number = ParseNumber(value->text, 0xFFFF);
    if (option == "disk" && number && *number >= 1 && *number <= 64) {
        entry.disk = *number;
        return true;
    }
    if (option == "priority" && number) {
        entry.priority = static_cast<uint16_t>(*number);
        return true;
    }
    return fail("bbs-entry: bad " + option + " \"" + value->text + "\"");
}

bool CheckEntry(const MachineDescription& machine, const MachineBbsEntry& entry,
                std::string* message) {
    for (const MachineBbsEntry& other : machine.bbsEntries) {
        if (other.index == entry.index) {
            *message = "bbs-entry: index " + std::to_string(entry.index) + " is described twice";
            return false;
        }
    }
    if (entry.identifyModel && (entry.index < FIRST_IDE_ENTRY || entry.index > LAST_IDE_ENTRY)) {
        *message = "bbs-entry: IDENTIFY data belongs to the IDE entries 1 to 16";
        return false;
    }
    if (entry.identifyModel && entry.identifyModel->size() > 2 * IDENTIFY_MODEL_WORDS) {
        *message = "bbs-entry: an IDENTIFY model number has at most 40 characters";
        return false;
    }
    if (!entry.devicePath.empty() && entry.disk != 0) {
        *message = "bbs-entry: a path or a disk, not both";
        return false;
    }
    return true;
}

// ATA strings are blank-padded, two characters a word with the first in the high byte.
void FillIdentify(ATAPI_IDENTIFY* identify, const std::string& model, bool sata) {
    std::string padded = model;
    padded.resize(2 * IDENTIFY_MODEL_WORDS, ' ');
    for (UINTN word = 0; word < IDENTIFY_MODEL_WORDS; word++) {
        identify->Raw[IDENTIFY_MODEL_WORD + word] =
            static_cast<UINT16>(static_cast<uint8_t>(padded[2 * word]) << 8 |
                                static_cast<uint8_t>(padded[2 * word + 1]));
    }
    identify->Raw[IDENTIFY_SATA_WORD] = sata ? SATA_GENERATION_1 : 0;
}

} // namespace

bool ReadBbsEntryLine(MachineDescription& machine, const std::vector<Word>& words,
                      std::string* message) {
    std::optional<uint64_t> index =
        words.size() >= 3 ? ParseNumber(words[1].text, STAND_IN_BBS_ENTRIES - 1) : std::nullopt;
    std::optional<uint16_t> type = words.size() >= 3 ? DeviceType(words[2].text) : std::nullopt;
    if (!index || !type) {
        *message = "bbs-entry takes INDEX (0 to 255) TYPE [description \"TEXT\"] [path PATH | "
                   "disk N] [identify \"MODEL\" [sata]] [priority N] [no-media] [returns]";
        return false;
    }
    MachineBbsEntry entry;
    entry.index = static_cast<uint16_t>(*index);
    entry.deviceType = *type;
    for (size_t i = 3; i < words.size(); i++) {
        if (!ReadEntryOption(entry, words, &i, message)) {
            return false;
        }
    }
    if (!CheckEntry(machine, entry, message)) {
        return false;
    }
    machine.bbsEntries.push_back(std::move(entry));
    return true;
}

MachineLegacy::MachineLegacy(host::Firmware& firmware, const MachineDescription& machine,
                             const std::vector<host::StorageDevice>& disks, BootLog& log)
    : log_(log), firmware_(firmware) {
    if (!machine.legacyBios) {
        return;
    }
    if (EFI_ERROR(CreateLegacyBiosStandIn(&standIn_))) {
        host::FatalError("no memory for the legacy BIOS stand-in");
    }
    describeEntries(firmware, machine, disks);
    standIn_->booted = BootedEntry;
    standIn_->bootedContext = this;
    realLegacyBoot_ = standIn_->Protocol.LegacyBoot;
    standIn_->Protocol.LegacyBoot = LegacyBoot;
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(InstallLegacyBiosStandIn(standIn_, &handle))) {
        host::FatalError("the legacy BIOS stand-in could not be installed");
    }
}

MachineLegacy::~MachineLegacy() {
    for (auto& [handle, path] : handles_) {
        (void)firmware_.protocols().uninstallProtocolInterface(
            handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, path.data());
    }
    if (standIn_ != nullptr) {
        DestroyLegacyBiosStandIn(&standIn_);
    }
}

void MachineLegacy::describe(const StandInDevice& device) {
    if (EFI_ERROR(DescribeStandInDevice(standIn_, &device))) {
        host::FatalError("a BBS device does not fit the table");
    }
}

// The entries at their own indexes first; the `bbs` devices then take the lowest indexes left.
void MachineLegacy::describeEntries(host::Firmware& firmware, const MachineDescription& machine,
                                    const std::vector<host::StorageDevice>& disks) {
    std::vector<bool> taken(STAND_IN_BBS_ENTRIES, false);
    for (const MachineBbsEntry& entry : machine.bbsEntries) {
        EFI_HANDLE handle = nullptr;
        if (!entry.devicePath.empty()) {
            handles_.emplace_back(nullptr, entry.devicePath);
            auto& [installed, path] = handles_.back();
            if (EFI_ERROR(firmware.protocols().installProtocolInterface(
                    &installed, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                    path.data()))) {
                host::FatalError("the handle of BBS entry %u could not be made", entry.index);
            }
            handle = installed;
        } else if (entry.disk != 0) {
            if (entry.disk > disks.size()) {
                host::FatalError("BBS entry %u names disk %zu, which the machine lacks",
                                 entry.index, entry.disk);
            }
            handle = disks[entry.disk - 1].disk;
        }
        const char* description = entry.description ? entry.description->c_str() : nullptr;
        describe({entry.index, entry.deviceType, entry.priority, handle,
                  reinterpret_cast<const CHAR8*>(description), entry.mediaPresent});
        if (entry.identifyModel) {
            UINTN ide = entry.index - FIRST_IDE_ENTRY;
            FillIdentify(&standIn_->hddInfo[ide / 2].IdentifyDrive[ide % 2], *entry.identifyModel,
                         entry.identifySata);
        }
        taken[entry.index] = true;
        bootReturns_[entry.index] = entry.bootReturns;
    }
    size_t next = 0;
    for (const MachineBbsDevice& device : machine.bbsDevices) {
        while (next < STAND_IN_BBS_ENTRIES && taken[next]) {
            next++;
        }
        if (next >= STAND_IN_BBS_ENTRIES) {
            host::FatalError("the BBS devices do not fit the table");
        }
        describe({static_cast<UINT16>(next), device.deviceType, BBS_UNPRIORITIZED_ENTRY, nullptr,
                  reinterpret_cast<const CHAR8*>(device.description.c_str()), device.mediaPresent});
        taken[next] = true;
    }
}

std::string MachineLegacy::deviceName(UINT16 bbsIndex) const {
    const char* description = reinterpret_cast<const char*>(standIn_->descriptions[bbsIndex]);
    return *description != 0 ? description : "BBS entry " + std::to_string(bbsIndex);
}

VOID MachineLegacy::BootedEntry(VOID* context, UINT16 bbsIndex) {
    auto* self = static_cast<MachineLegacy*>(context);
    if (self->bootReturns_[bbsIndex]) {
        self->log_.Add("legacy boot of " + self->deviceName(bbsIndex) + " returned");
        return;
    }
    if (self->booted_ != nullptr) {
        self->booted_(self->deviceName(bbsIndex));
    }
}

EFI_STATUS EFIAPI MachineLegacy::LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL* This,
                                            BBS_BBS_DEVICE_PATH* BootOption, UINT32 LoadOptionsSize,
                                            VOID* LoadOptions) {
    auto* self =
        static_cast<MachineLegacy*>(reinterpret_cast<LegacyBiosStandIn*>(This)->bootedContext);
    EFI_STATUS status = self->realLegacyBoot_(This, BootOption, LoadOptionsSize, LoadOptions);
    if (EFI_ERROR(status)) {
        std::string type =
            BootOption == nullptr ? "no device" : DeviceTypeName(BootOption->DeviceType);
        self->log_.Add("legacy boot of " + type + " failed " + StatusText(status));
    }
    return status;
}

} // namespace sim
