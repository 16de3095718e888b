#include "platform/host/DevicePathMatch.h"

#include <cstring>

namespace host {

namespace {

const EFI_DEVICE_PATH_PROTOCOL* NodeAt(const EFI_DEVICE_PATH_PROTOCOL* path, size_t offset) {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
        reinterpret_cast<const uint8_t*>(path) + offset);
}

bool IsEndNode(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return node->Type == END_DEVICE_PATH_TYPE;
}

// The length of a node that may be walked past: at least its header, inside the bound.
std::optional<size_t> UsableLength(const EFI_DEVICE_PATH_PROTOCOL* node, size_t offset) {
    size_t length = DevicePathNodeLength(node);
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || offset + length > MAX_DEVICE_PATH_SIZE) {
        return std::nullopt;
    }
    return length;
}

} // namespace

std::optional<size_t> DevicePathInstanceSize(const EFI_DEVICE_PATH_PROTOCOL* path) {
    size_t offset = 0;
    while (offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= MAX_DEVICE_PATH_SIZE) {
        const EFI_DEVICE_PATH_PROTOCOL* node = NodeAt(path, offset);
        std::optional<size_t> length = UsableLength(node, offset);
        if (!length) {
            return std::nullopt;
        }
        if (IsEndNode(node)) {
            return offset;
        }
        offset += *length;
    }
    return std::nullopt;
}

std::optional<size_t> MatchDevicePathPrefix(const EFI_DEVICE_PATH_PROTOCOL* prefix,
                                            const EFI_DEVICE_PATH_PROTOCOL* path) {
    std::optional<size_t> prefixSize = DevicePathInstanceSize(prefix);
    std::optional<size_t> pathSize = DevicePathInstanceSize(path);
    if (!prefixSize || !pathSize || *prefixSize > *pathSize) {
        return std::nullopt;
    }
    // The prefix's nodes tile its first prefixSize bytes; where the path holds the same bytes its
    // headers are the same, so its nodes tile them alike and end on a node boundary.
    if (std::memcmp(prefix, path, *prefixSize) != 0) {
        return std::nullopt;
    }
    return prefixSize;
}

} // namespace host
