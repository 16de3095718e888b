// The BBS table walks and media checks on arbitrary tables, over a legacy BIOS stand-in whose
// devices are a GPT disk, an MBR disk, a CD-ROM drive without a disc and a handle without block
// I/O. Records: tag % 3 of 0 gives the table (69-byte entries from entry 0 on), 1 the setup
// variable's boot-priority bytes, 2 the IDE channels' HDD_INFO. An entry's handle words pick one
// of those devices (or none), and its description pointer, when it has one, is pointed at its
// slot of the stand-in's real-mode table, since a legacy BIOS hands out only addresses it keeps.
// The scan, both ways of handing out priorities, the search for the first device and the names
// of every entry must stay inside the table, and a priority handed out must be a real one.
#include "boot/BbsMedia.h"
#include "boot/BbsPriorities.h"
#include "boot/LegacyDevices.h"
#include "core/Globals.h"
#include "platform/framework/LegacyBiosStandIn.h"
#include "platform/host/Disk.h"
#include "platform/host/Firmware.h"
#include "platform/host/Storage.h"
#include "tests/support/DiskImages.h"
#include "tests/support/FuzzRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Machine {
    host::Firmware firmware;
    std::unique_ptr<host::Storage> storage;
    LegacyBiosStandIn* standIn = nullptr;
    std::vector<EFI_HANDLE> handles;
};

Machine& StandMachine() {
    static Machine* machine = [] {
        auto* made = new Machine();
        SetServiceGlobals(made->firmware.driverImageHandle(), made->firmware.systemTable());
        made->storage = std::make_unique<host::Storage>(made->firmware.protocols());
        std::vector<PartitionSpec> partitions = {{"0700", "", 64, {}}};
        made->handles.push_back(made->storage->addDisk(host::STORAGE_SATA, MakeBootDisk()).disk);
        made->handles.push_back(
            made->storage->addDisk(host::STORAGE_SATA, MakeMbrDisk(partitions, 0x1234)).disk);
        host::StorageDevice cdrom =
            made->storage->addDisk(host::STORAGE_SATA, std::vector<uint8_t>(2048 * 16), true, 2048);
        cdrom.device->removeMedia();
        made->handles.push_back(cdrom.disk);
        made->handles.push_back(made->firmware.driverImageHandle());
        if (CreateLegacyBiosStandIn(&made->standIn) != EFI_SUCCESS ||
            made->standIn->descriptions == nullptr) {
            std::abort();
        }
        for (size_t i = 0; i < STAND_IN_BBS_ENTRIES; i++) {
            std::memset(made->standIn->descriptions[i], 'D', STAND_IN_DESCRIPTION_SIZE - 1);
        }
        return made;
    }();
    return *machine;
}

void FillTable(Machine& machine, const std::vector<uint8_t>& bytes) {
    BBS_TABLE* table = machine.standIn->bbsTable;
    for (size_t i = 0; i < STAND_IN_BBS_ENTRIES; i++) {
        BBS_TABLE& entry = table[i];
        entry = {};
        entry.BootPriority = BBS_IGNORE_ENTRY;
        if ((i + 1) * sizeof(BBS_TABLE) <= bytes.size()) {
            std::memcpy(&entry, bytes.data() + i * sizeof(BBS_TABLE), sizeof(BBS_TABLE));
        }
        size_t pick = entry.IBV1 % (machine.handles.size() + 1);
        UINT64 handle = pick == 0 ? 0 : reinterpret_cast<UINTN>(machine.handles[pick - 1]);
        entry.IBV1 = static_cast<UINT32>(handle);
        entry.IBV2 = static_cast<UINT32>(handle >> 32);
        if (entry.DescStringSegment != 0 || entry.DescStringOffset != 0) {
            UINTN slot = reinterpret_cast<UINTN>(machine.standIn->descriptions[i]);
            entry.DescStringSegment = static_cast<UINT16>(slot >> 4);
            entry.DescStringOffset = static_cast<UINT16>(slot & 0xF);
        }
    }
}

void CheckPriorities(const BBS_TABLE* table) {
    BbsScan scan = ScanBbsTable(const_cast<BBS_TABLE*>(table));
    if (scan.top != nullptr && (scan.top < table || scan.top >= table + STAND_IN_BBS_ENTRIES)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Machine& machine = StandMachine();
    std::vector<uint8_t> tableBytes;
    std::vector<uint8_t> setup(SETUP_PRIORITY_BYTES, 0);
    HDD_INFO hdd[STAND_IN_HDD_CHANNELS] = {};
    for (const FuzzRecord& record : ReadFuzzRecords(data, size)) {
        if (record.tag % 3 == 0) {
            tableBytes = record.bytes;
        } else if (record.tag % 3 == 1) {
            std::copy_n(record.bytes.begin(), std::min(setup.size(), record.bytes.size()),
                        setup.begin());
        } else {
            std::copy_n(record.bytes.begin(), std::min(sizeof(hdd), record.bytes.size()),
                        reinterpret_cast<uint8_t*>(hdd));
        }
    }
    FillTable(machine, tableBytes);
    BBS_TABLE* table = machine.standIn->bbsTable;
    CheckPriorities(table);
    BbsScan scan = ScanBbsTable(table);
    if (setup[SETUP_PRIORITY_MODE_OFFSET] % 2 == 0) {
        AssignByClass(table, &scan, setup.data());
    } else {
        AssignByPosition(table, &scan, setup.data());
    }
    BBS_TABLE* first = HighestPriorityEntry(table);
    if (first != nullptr && (first < table || first >= table + STAND_IN_BBS_ENTRIES ||
                             first->BootPriority >= BBS_IGNORE_ENTRY)) {
        std::abort();
    }
    for (UINTN i = 0; i < STAND_IN_BBS_ENTRIES; i++) {
        CHAR16 name[LEGACY_NAME_LENGTH];
        LegacyDeviceName(name, &table[i], i, hdd, STAND_IN_HDD_CHANNELS);
        (void)BbsMediaCanBoot(&table[i]);
        (void)IsDeviceDisabled(&table[i]);
    }
    return 0;
}
