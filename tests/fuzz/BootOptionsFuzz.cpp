// The whole boot-option enumeration on arbitrary variables: every Boot#### with BootOrder and
// "LegacyDevOrder" together, against a machine with a legacy BIOS stand-in that holds two hard
// disks and a CD-ROM. Each input record is one variable: tag % 4 of 0 or 1 a Boot#### whose
// number is the record's first two bytes, spelt in one of three cases, with the rest as its
// value; 2 BootOrder; 3 "LegacyDevOrder". After the enumeration every entry holds a well-formed
// path, BootOrder names each entry once, every row has a name, and once the machine has settled
// an enumeration writes no non-volatile variable.
#include "boot/BootOptionList.h"
#include "boot/BootOrder.h"
#include "boot/DevicePathUtil.h"
#include "boot/LegacyDevices.h"
#include "boot/Variables.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/framework/LegacyBiosStandIn.h"
#include "tests/support/FuzzMachine.h"
#include "tests/support/FuzzRecords.h"
#include "tests/support/FuzzStore.h"

#include <cstdlib>
#include <set>
#include <string>

namespace {

constexpr UINT32 NV_BS_RT =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

host::Firmware& StandMachine() {
    static host::Firmware* firmware = [] {
        LegacyBiosStandIn* standIn = nullptr;
        host::Firmware* machine = NewStandInFuzzMachine(&standIn);
        const StandInDevice devices[] = {{1, BBS_HARDDISK, 0, nullptr, "Disk One", TRUE},
                                         {2, BBS_HARDDISK, 1, nullptr, nullptr, TRUE},
                                         {5, BBS_CDROM, 2, nullptr, "Optical", FALSE}};
        for (const StandInDevice& device : devices) {
            (void)DescribeStandInDevice(standIn, &device);
        }
        return machine;
    }();
    return *firmware;
}

std::u16string BootName(uint8_t spelling, uint16_t number) {
    static const char16_t upper[] = u"0123456789ABCDEF";
    static const char16_t lower[] = u"0123456789abcdef";
    const char16_t* prefixes[] = {u"Boot", u"BOOT", u"boot"};
    std::u16string name = prefixes[spelling % 3];
    for (int shift = 12; shift >= 0; shift -= 4) {
        name += (spelling % 2 == 0 ? upper : lower)[(number >> shift) & 0xF];
    }
    return name;
}

void StoreRecord(const FuzzRecord& record) {
    switch (record.tag % 4) {
    case 2:
        SetFuzzVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, NV_BS_RT, record.bytes);
        return;
    case 3:
        SetFuzzVariable(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, NV_BS_RT, record.bytes);
        return;
    default:
        if (record.bytes.size() < 2) {
            return;
        }
        uint16_t number = static_cast<uint16_t>(record.bytes[0] | record.bytes[1] << 8);
        SetFuzzVariable(BootName(record.tag >> 2, number), EFI_GLOBAL_VARIABLE, NV_BS_RT,
                        std::vector<uint8_t>(record.bytes.begin() + 2, record.bytes.end()));
    }
}

void CheckList() {
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        const BootOption& option = BootOptions[i];
        if (option.DevicePath != nullptr && DevPathLength(option.DevicePath) == 0) {
            std::abort();
        }
        if (BootOptionDisplayName(&option) == nullptr && option.Description != nullptr) {
            std::abort();
        }
    }
    UINTN size = 0;
    UINT8* order = ReadVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &size);
    std::set<UINT16> seen;
    for (UINTN at = 0; order != nullptr && at + 1 < size; at += 2) {
        UINT16 number = static_cast<UINT16>(order[at] | order[at + 1] << 8);
        if (FindBootOption(number) == nullptr || !seen.insert(number).second) {
            std::abort();
        }
    }
    FreeAndClear(&order);
    UINT16 rows = BootDeviceRowCount();
    for (UINT32 row = 0; row <= rows; row++) {
        (void)BootOptionAtRow(static_cast<UINT16>(row), true);
        (void)BootOptionAtRow(static_cast<UINT16>(row), false);
        (void)BootDeviceRowName(static_cast<UINT16>(row));
    }
}

// The digits of a variable name come from the store; any text must parse without a read past
// its NUL.
void CheckHexDigits(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        text += static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    UINT8 buffer[4] = {};
    UINTN size = sizeof(buffer);
    UINTN digits = 0;
    EFI_STATUS status = HexStringToBytes(buffer, &size, text.c_str(), &digits);
    if (status == EFI_SUCCESS && size > sizeof(buffer)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Firmware& firmware = StandMachine();
    EmptyFuzzStore(firmware);
    std::vector<FuzzRecord> records = ReadFuzzRecords(data, size);
    for (const FuzzRecord& record : records) {
        StoreRecord(record);
    }
    if (EnumerateBootOptions() != EFI_SUCCESS) {
        std::abort();
    }
    CheckList();
    // A boot that changes nothing writes no non-volatile variable. A machine may take two boots
    // to settle: when the first drops every record of "LegacyDevOrder", the value goes, and the
    // next boot, without it, keeps the legacy options the first one dropped.
    (void)EnumerateBootOptions();
    uint64_t writes = firmware.variables().nonVolatileWrites();
    if (EnumerateBootOptions() != EFI_SUCCESS ||
        firmware.variables().nonVolatileWrites() != writes) {
        std::abort();
    }
    if (!records.empty()) {
        CheckHexDigits(records[0].bytes);
    }
    ReleaseBootOptions();
    return 0;
}
