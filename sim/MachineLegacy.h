// The machine's legacy BIOS: the stand-in protocol over the BBS devices of the description,
// installed unless the description says the board has none. The `bbs-entry` lines describe
// entries as a board's compatibility module fills them, so that a field report can be
// reproduced:
//   bbs-entry INDEX TYPE [description "TEXT" | no-description] [path DEVICE-PATH | disk N]
//             [identify "MODEL" [sata]] [priority N] [no-media] [returns]
// INDEX 0 to 255, gaps allowed; TYPE floppy, harddisk, cdrom, pcmcia, usb, network, bev or a
// number; `path` gives the entry a handle of its own with that device path, `disk N` the handle
// of the description's disk N (1 the first), whose partitions the media checks then read;
// `identify` fills the IDENTIFY data of an IDE entry (1 to 16); `returns` is a device that
// passes the media checks but whose boot comes back. A legacy boot ends the run, except that.
#pragma once

#include "platform/framework/LegacyBiosStandIn.h"
#include "platform/host/Storage.h"
#include "sim/BootLog.h"
#include "sim/Machine.h"
#include "sim/Tokens.h"

#include <string>
#include <vector>

namespace host {
class Firmware;
}

namespace sim {

bool ReadBbsEntryLine(MachineDescription& machine, const std::vector<Word>& words,
                      std::string* message);

class MachineLegacy {
public:
    // Installs through the driver's service globals, which must point at the machine's firmware;
    // `disks` are the machine's disks in description order.
    MachineLegacy(host::Firmware& firmware, const MachineDescription& machine,
                  const std::vector<host::StorageDevice>& disks, BootLog& log);
    ~MachineLegacy();
    MachineLegacy(const MachineLegacy&) = delete;
    MachineLegacy& operator=(const MachineLegacy&) = delete;

    // Told the booted device's description, on the driver's thread, unless the device's boot
    // returns; it may end the run.
    using Booted = void (*)(const std::string& description);
    void SetBooted(Booted booted) { booted_ = booted; }

private:
    static VOID BootedEntry(VOID* context, UINT16 bbsIndex);
    static EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL* This,
                                        BBS_BBS_DEVICE_PATH* BootOption, UINT32 LoadOptionsSize,
                                        VOID* LoadOptions);
    void describe(const StandInDevice& device);
    void describeEntries(host::Firmware& firmware, const MachineDescription& machine,
                         const std::vector<host::StorageDevice>& disks);
    std::string deviceName(UINT16 bbsIndex) const;

    LegacyBiosStandIn* standIn_ = nullptr;
    EFI_LEGACY_BIOS_BOOT realLegacyBoot_ = nullptr;
    BootLog& log_;
    Booted booted_ = nullptr;
    std::vector<bool> bootReturns_ = std::vector<bool>(STAND_IN_BBS_ENTRIES, false);
    // The entries' own handles and the paths installed on them.
    std::vector<std::pair<EFI_HANDLE, std::vector<uint8_t>>> handles_;
    host::Firmware& firmware_;
};

} // namespace sim
