/*
 * Gives each host test its own simulated firmware and supplies helpers for UTF-16 text and device
 * paths. SetUp points the driver's globals at the new firmware and then marks the pool; TearDown
 * compares the pool with that mark, if asked, before the firmware goes away. The path helpers
 * build nodes as plain byte vectors, which MakeDevicePath joins and ReadDevicePath copies back out
 * of raw memory.
 */
#include "tests/support/HostTest.h"

#include "core/Globals.h"
#include "platform/host/Utf8.h"
#include "tests/support/DriverGlobals.h"

void HostTest::SetUp() {
    ResetDriverGlobals();
    firmware_ = std::make_unique<host::Firmware>(MakeFirmwareOptions());
    SetServiceGlobals(firmware_->driverImageHandle(), firmware_->systemTable());
    // Taken last, so whatever the set-up itself allocated does not count as a leak.
    MarkPool();
}

void HostTest::TearDown() {
    // The check reads the pool through firmware_, so it has to come before the reset.
    if (checkLeaks_) {
        CheckLeaks();
    }
    firmware_.reset();
    // A test that runs after this one without the fixture finds no stale tables.
    ResetDriverGlobals();
}

void HostTest::MarkPool() {
    poolMark_ = firmware_->poolStats();
    sequenceMark_ = firmware_->pool().nextSequence();
}

void HostTest::CheckLeaks() {
    host::PoolStats now = firmware_->poolStats();
    // Only totals are compared. Freeing something allocated before the mark changes them too,
    // hence the signed differences in the message.
    if (now.liveAllocations == poolMark_.liveAllocations && now.liveBytes == poolMark_.liveBytes) {
        return;
    }
    ADD_FAILURE() << "the test leaked pool memory: "
                  << static_cast<int64_t>(now.liveAllocations - poolMark_.liveAllocations)
                  << " allocations, " << static_cast<int64_t>(now.liveBytes - poolMark_.liveBytes)
                  << " bytes still live:\n"
                  << firmware_->pool().leakReport(sequenceMark_);
}

std::u16string FromChar16(const CHAR16* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

std::u16string FromChar16(const CHAR16* text, size_t maxUnits) {
    if (text == nullptr) {
        return {};
    }
    size_t length = 0;
    // The bound is tested first, so text[maxUnits] is never read and the buffer needs no
    // terminator.
    while (length < maxUnits && text[length] != 0) {
        length++;
    }
    return std::u16string(text, length);
}

std::vector<CHAR16> ToChar16(std::u16string_view text) {
    std::vector<CHAR16> copy(text.begin(), text.end());
    copy.push_back(0);
    return copy;
}

std::string ToUtf8(const CHAR16* text) {
    return host::Utf16ToUtf8(FromChar16(text));
}

DevicePathBytes DevicePathNode(uint8_t type, uint8_t subType, const std::vector<uint8_t>& body) {
    size_t length = sizeof(EFI_DEVICE_PATH_PROTOCOL) + body.size();
    // The length covers header and body and is stored low byte first: a 2-byte body makes 6,
    // stored as 06 00.
    DevicePathBytes node = {type, subType, static_cast<uint8_t>(length),
                            static_cast<uint8_t>(length >> 8)};
    node.insert(node.end(), body.begin(), body.end());
    return node;
}

DevicePathBytes PciNode(uint8_t device, uint8_t function) {
    // The function comes before the device in the node, the reverse of the parameter order.
    return DevicePathNode(HARDWARE_DEVICE_PATH, HW_PCI_DP, {function, device});
}

DevicePathBytes FilePathNode(std::u16string_view path) {
    std::vector<uint8_t> body;
    for (char16_t unit : path) {
        body.push_back(static_cast<uint8_t>(unit));
        body.push_back(static_cast<uint8_t>(unit >> 8));
    }
    // The 16-bit terminator is part of the node: "ab" gives a 6-byte body.
    body.insert(body.end(), {0, 0});
    return DevicePathNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, body);
}

DevicePathBytes FirmwareFileNode(const EFI_GUID& fileName) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&fileName);
    return DevicePathNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP,
                          std::vector<uint8_t>(bytes, bytes + sizeof(EFI_GUID)));
}

DevicePathBytes MakeDevicePath(const std::vector<DevicePathBytes>& nodes) {
    DevicePathBytes path;
    for (const DevicePathBytes& node : nodes) {
        path.insert(path.end(), node.begin(), node.end());
    }
    DevicePathBytes end = DevicePathNode(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
    path.insert(path.end(), end.begin(), end.end());
    return path;
}

DevicePathBytes ReadDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path, size_t limit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(path);
    size_t offset = 0;
    while (offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= limit) {
        const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + offset);
        size_t length = DevicePathNodeLength(node);
        // A length below the header size would stall the walk at zero, and one past the limit
        // would read outside the caller's range.
        if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || offset + length > limit) {
            return {};
        }
        offset += length;
        // Both type and subtype must match, so an end node of another subtype does not stop the
        // walk.
        if (node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
            return DevicePathBytes(bytes, bytes + offset);
        }
    }
    return {};
}
