// The fixture under every host test of the driver: a fresh host firmware per test, the driver's
// service globals pointing at it, and a pool mark so that a test can prove it leaked nothing.
#pragma once

#include "efi/DevicePath.h"
#include "platform/host/Firmware.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A derived fixture returns other options (text modes, a variable file) here.
    virtual host::FirmwareOptions MakeFirmwareOptions() const { return {}; }

    host::Firmware& firmware() { return *firmware_; }

    // Asks TearDown to check that every pool allocation made since the mark is freed again; a
    // failure prints the allocations still live. The mark is taken after SetUp; a fixture that
    // sets up more of its own first calls MarkPool afterwards.
    void ExpectNoLeaks() { checkLeaks_ = true; }
    void MarkPool();

private:
    void CheckLeaks();

    std::unique_ptr<host::Firmware> firmware_;
    host::PoolStats poolMark_;
    uint64_t sequenceMark_ = 0;
    bool checkLeaks_ = false;
};

// CHAR16 strings are char16_t: a std::u16string's c_str() passes as one. These copy the other
// way and into buffers a routine may write to.
std::u16string FromChar16(const CHAR16* text);
std::u16string FromChar16(const CHAR16* text, size_t maxUnits);
// A NUL-terminated, writable copy.
std::vector<CHAR16> ToChar16(std::u16string_view text);
std::string ToUtf8(const CHAR16* text);

// Device paths as byte vectors: nodes are built one by one and joined with an end node.
using DevicePathBytes = std::vector<uint8_t>;
DevicePathBytes DevicePathNode(uint8_t type, uint8_t subType, const std::vector<uint8_t>& body);
DevicePathBytes PciNode(uint8_t device, uint8_t function);
DevicePathBytes FilePathNode(std::u16string_view path);
DevicePathBytes FirmwareFileNode(const EFI_GUID& fileName);
// The nodes in order followed by an end-entire node.
DevicePathBytes MakeDevicePath(const std::vector<DevicePathBytes>& nodes);
inline EFI_DEVICE_PATH_PROTOCOL* AsDevicePath(DevicePathBytes& bytes) {
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}
// The bytes of a well-formed path up to and with its end-entire node; empty when no end node
// comes within `limit` bytes or a node is shorter than its header.
DevicePathBytes ReadDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path, size_t limit = 4096);
