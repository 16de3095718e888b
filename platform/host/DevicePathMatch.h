// Device-path comparisons of the handle database. Paths come from callers and from whatever was
// installed, so every walk checks each node header and stops at a bound.
#pragma once

#include "efi/DevicePath.h"

#include <cstddef>
#include <optional>

namespace host {

// No path of this machine comes near this size; a walk that gets this far has lost its end node.
constexpr size_t MAX_DEVICE_PATH_SIZE = 0x10000;

// Bytes before the first end node (end-entire or end-instance); nullopt when a node is shorter
// than its header or no end node comes within MAX_DEVICE_PATH_SIZE.
std::optional<size_t> DevicePathInstanceSize(const EFI_DEVICE_PATH_PROTOCOL* path);

// When every node of `prefix` before its end node equals, byte for byte, the node at the same
// place of `path`, the number of bytes they cover; otherwise nullopt. Either path malformed gives
// nullopt too.
std::optional<size_t> MatchDevicePathPrefix(const EFI_DEVICE_PATH_PROTOCOL* prefix,
                                            const EFI_DEVICE_PATH_PROTOCOL* path);

} // namespace host
