// A host machine with a legacy BIOS: the freestanding stand-in installed over a BBS table the
// test describes, its descriptions in real-mode memory as on a board, device handles
// with paths of their own, and helpers for the load options and variables of legacy boot.
#pragma once

#include "boot/BootOptionList.h"
#include "boot/BootOrder.h"
#include "boot/LegacyDevices.h"
#include "core/Globals.h"
#include "platform/framework/LegacyBiosStandIn.h"
#include "tests/support/VariableFixture.h"

#include <deque>
#include <string>

using Slots = std::vector<uint16_t>;

inline Bytes Le16(uint16_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// One "LegacyDevOrder" record, laid out field by field: type, length (2 + 2 x slots), slots.
inline Bytes OrderRecord(uint32_t type, const Slots& slots) {
    Bytes bytes = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                   static_cast<uint8_t>(type >> 16), static_cast<uint8_t>(type >> 24)};
    Bytes length = Le16(static_cast<uint16_t>(2 + 2 * slots.size()));
    bytes.insert(bytes.end(), length.begin(), length.end());
    for (uint16_t slot : slots) {
        Bytes le = Le16(slot);
        bytes.insert(bytes.end(), le.begin(), le.end());
    }
    return bytes;
}

inline Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A BBS path for a device class: the BBS node (type, status flags 0, an empty description) and
// the end node.
inline Bytes BbsPath(uint16_t deviceType) {
    return MakeDevicePath({DevicePathNode(
        BBS_DEVICE_PATH, BBS_BBS_DP,
        {static_cast<uint8_t>(deviceType), static_cast<uint8_t>(deviceType >> 8), 0, 0, 0})});
}

// The bytes of a Boot#### value.
inline Bytes LegacyLoadOption(std::u16string_view description, const Bytes& path) {
    Bytes bytes = {
        1, 0, 0, 0, static_cast<uint8_t>(path.size()), static_cast<uint8_t>(path.size() >> 8)};
    for (char16_t unit : description) {
        Bytes le = Le16(unit);
        bytes.insert(bytes.end(), le.begin(), le.end());
    }
    bytes.insert(bytes.end(), {0, 0});
    bytes.insert(bytes.end(), path.begin(), path.end());
    return bytes;
}

inline Slots SlotsOf(const Bytes& bytes, size_t from = 0) {
    Slots slots;
    for (size_t at = from; at + 1 < bytes.size(); at += 2) {
        slots.push_back(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8));
    }
    return slots;
}

class LegacyMachineTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        ASSERT_EQ(CreateLegacyBiosStandIn(&standIn_), EFI_SUCCESS);
    }
    void TearDown() override {
        ReleaseBootOptions();
        DestroyLegacyBiosStandIn(&standIn_);
        VariableTableTest::TearDown();
    }

    void InstallBios() {
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(InstallLegacyBiosStandIn(standIn_, &handle), EFI_SUCCESS);
    }

    // A new handle whose device path is a PCI node with this device number.
    EFI_HANDLE DeviceHandle(uint8_t pciDevice) {
        paths_.push_back(MakeDevicePath({PciNode(pciDevice, 0)}));
        EFI_HANDLE handle = nullptr;
        EXPECT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE,
                                                         paths_.back().data()),
                  EFI_SUCCESS);
        return handle;
    }
    const Bytes& PathOf(uint8_t pciDevice) {
        paths_.push_back(MakeDevicePath({PciNode(pciDevice, 0)}));
        return paths_.back();
    }

    // A device at a BBS index whose handle's path is PCI device `index`.
    void Device(uint16_t index, uint16_t type, uint16_t priority = 0, const char* text = nullptr,
                bool bootable = true) {
        StandInDevice device = {index, type,    priority, DeviceHandle(static_cast<uint8_t>(index)),
                                text,  bootable};
        ASSERT_EQ(DescribeStandInDevice(standIn_, &device), EFI_SUCCESS);
    }

    void StoreBootOption(uint16_t number, std::u16string_view description, const Bytes& path) {
        static const char16_t digits[] = u"0123456789ABCDEF";
        std::u16string name = u"Boot";
        for (int shift = 12; shift >= 0; shift -= 4) {
            name += digits[(number >> shift) & 0xF];
        }
        Store(name, EFI_GLOBAL_VARIABLE, kNvBsRt, LegacyLoadOption(description, path));
    }
    void StoreBootOrder(const Slots& order) {
        Bytes bytes;
        for (uint16_t number : order) {
            Bytes le = Le16(number);
            bytes.insert(bytes.end(), le.begin(), le.end());
        }
        Store(u"BootOrder", EFI_GLOBAL_VARIABLE, kNvBsRt, bytes);
    }
    void StoreLegacyOrder(const Bytes& value) {
        Store(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, kNvBsRt, value);
    }
    void StoreDisabled(const Bytes& value) {
        Store(u"DisabledDevs", BOOT_MANAGER_VARIABLE_GUID, kNvBs, value);
    }
    Bytes StoredOr(const std::u16string& name, const EFI_GUID& guid) {
        std::optional<Bytes> bytes = Stored(name, guid);
        return bytes ? *bytes : Bytes{};
    }

    BBS_TABLE& Entry(size_t index) { return standIn_->bbsTable[index]; }
    // By value: the packed field cannot be bound to a reference.
    uint16_t Priority(size_t index) const { return standIn_->bbsTable[index].BootPriority; }

    LegacyBiosStandIn* standIn_ = nullptr;
    std::deque<Bytes> paths_;
};
