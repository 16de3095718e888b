// The legacy-order maintenance and the network-boot flow on arbitrary "LegacyDevOrder" and
// "DisabledDevs" values, against a machine with a legacy BIOS stand-in, three disks and a CD-ROM.
// The input is records (FuzzRecords.h): tag % 3 of 0 gives "LegacyDevOrder", 1 XOR patches (two
// offset bytes and a mask each) to a valid one, which reaches the slot handling that random
// bytes rarely do, and 2 "DisabledDevs"; the last of each counts. After each maintenance a stored
// order must be whole records and every legacy group must point inside it.
#include "boot/BootOptionList.h"
#include "boot/BootOrder.h"
#include "boot/LegacyDevices.h"
#include "boot/LegacyOrder.h"
#include "boot/Variables.h"
#include "bootflow/NetworkBoot.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"
#include "platform/framework/LegacyBiosStandIn.h"
#include "platform/host/Firmware.h"
#include "platform/host/VariableStore.h"
#include "tests/support/FuzzMachine.h"
#include "tests/support/FuzzPatches.h"
#include "tests/support/FuzzRecords.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr UINT32 NV_BS_RT =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Hard disks 0xFF05, 3 and 7; the CD-ROM 9.
const std::vector<uint8_t> kSample = {2, 0, 0, 0, 8, 0, 5, 0xFF, 3, 0,
                                      7, 0, 3, 0, 0, 0, 4, 0,    9, 0};

// Boot0001 a hard-disk group, Boot0002 a CD-ROM group, Boot0003 a PCI device.
const std::vector<std::vector<uint8_t>> kOptions = {
    {1, 0, 0, 0, 13, 0, 'D', 0, 0, 0, 5, 1, 9, 0, 2, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0},
    {1, 0, 0, 0, 13, 0, 'C', 0, 0, 0, 5, 1, 9, 0, 3, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0},
    {1, 0, 0, 0, 10, 0, 'P', 0, 0, 0, 1, 1, 6, 0, 0, 1, 0x7F, 0xFF, 4, 0},
};

const std::vector<uint8_t> kDevicePath = {1, 1, 6, 0, 0, 0, 0x7F, 0xFF, 4, 0};

void Set(const CHAR16* name, const EFI_GUID& guid, const std::vector<uint8_t>& value) {
    (void)RuntimeServices->SetVariable(name, &guid, NV_BS_RT, value.size(),
                                       value.empty() ? nullptr : value.data());
}

void AddDevice(LegacyBiosStandIn* standIn, UINT16 index, UINT16 type) {
    static std::vector<std::vector<uint8_t>> paths;
    paths.push_back(kDevicePath);
    paths.back()[5] = static_cast<uint8_t>(index);
    EFI_HANDLE handle = nullptr;
    BootServices->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                           EFI_NATIVE_INTERFACE, paths.back().data());
    StandInDevice device = {index, type, index, handle, nullptr, TRUE};
    (void)DescribeStandInDevice(standIn, &device);
}

host::Firmware* StandMachine() {
    static host::Firmware* firmware = [] {
        LegacyBiosStandIn* standIn = nullptr;
        host::Firmware* machine = NewStandInFuzzMachine(&standIn);
        for (UINT16 index : {3, 5, 7}) {
            AddDevice(standIn, index, BBS_HARDDISK);
        }
        AddDevice(standIn, 9, BBS_CDROM);
        const CHAR16* names[] = {u"Boot0001", u"Boot0002", u"Boot0003"};
        for (size_t i = 0; i < kOptions.size(); i++) {
            Set(names[i], EFI_GLOBAL_VARIABLE, kOptions[i]);
        }
        if (EnumerateBootOptions() != EFI_SUCCESS || BootOptionCount != 3) {
            std::abort();
        }
        return machine;
    }();
    return firmware;
}

std::vector<uint8_t> Patched(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes = kSample;
    ApplyFuzzPatches(&bytes, data, size);
    return bytes;
}

void CheckMaintainedOrder() {
    UINTN size = 0;
    UINT8* order = ReadVariable(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, nullptr, &size);
    // Without a stored order the maintenance leaves the list as the last run made it.
    if (order == nullptr) {
        return;
    }
    UINTN at = 0;
    UINT32 type = 0;
    UINTN recordSize = 0;
    while (LegacyOrderRecordAt(order, size, at, &type, &recordSize)) {
        at += recordSize;
    }
    if (at != size) {
        std::abort();
    }
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        const BootOption& option = BootOptions[i];
        if (option.LegacyDeviceCount != 0 &&
            option.LegacyOrderOffset + 6 + 2 * UINT64{option.LegacyDeviceCount} > size) {
            std::abort();
        }
    }
    FreeAndClear(&order);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Firmware* firmware = StandMachine();
    // The store logs every write; over a campaign of millions of inputs the log would fill memory.
    firmware->variables().clearWriteLog();
    std::vector<uint8_t> order;
    std::vector<uint8_t> disabled;
    for (const FuzzRecord& record : ReadFuzzRecords(data, size)) {
        switch (record.tag % 3) {
        case 0:
            order = record.bytes;
            break;
        case 1:
            order = Patched(record.bytes.data(), record.bytes.size());
            break;
        default:
            disabled = record.bytes;
        }
    }
    Set(u"BootOrder", EFI_GLOBAL_VARIABLE, {1, 0, 2, 0, 3, 0});
    Set(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, order);
    Set(u"DisabledDevs", BOOT_MANAGER_VARIABLE_GUID, disabled);
    LegacyPriorityBoot(nullptr, 0);
    UINT16 bootOrder[] = {1, 2, 3};
    UINTN count = 3;
    MaintainLegacyOrder(bootOrder, &count);
    if (count > 3) {
        std::abort();
    }
    CheckMaintainedOrder();
    const UINT16 types[] = {BBS_EMBED_NETWORK, BBS_HARDDISK, BBS_FLOPPY, BBS_CDROM};
    Set(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, order);
    LegacyPriorityBoot(types, 4);
    return 0;
}
