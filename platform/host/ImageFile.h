// Reading the file of an image that LoadImage was given by device path: the path's device part
// names a handle with a simple file system, its file-path nodes the file on it. Everything is
// reached through the protocols' own EFIAPI members, as on real firmware, so any file-system
// driver (or a test's fake one) serves it.
#pragma once

#include "efi/DevicePath.h"
#include "efi/Status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A file larger than this is no image the machine loads.
constexpr uint64_t IMAGE_FILE_LARGEST = 64u << 20;

struct ImageFile {
    std::vector<uint8_t> bytes;
    // The handle with the file system, and the rest of the path after it (its file-path nodes
    // and an end-entire node).
    EFI_HANDLE device = nullptr;
    std::vector<uint8_t> filePath;
};

// The bytes of a well-formed path's first instance followed by an end-entire node; empty when
// a node is shorter than its header or no end node comes in time.
std::vector<uint8_t> CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path);

// The file name that file-path nodes spell, joined with backslashes as UEFI joins them; false
// when a node is not a file-path node or is malformed. `path` must end in an end node.
bool FileNameOfPath(const EFI_DEVICE_PATH_PROTOCOL* path, std::u16string* name);

// EFI_NOT_FOUND when no handle on the path has a simple file system or the path names no file;
// EFI_INVALID_PARAMETER for a malformed path; the file system's own status when it cannot open
// or read the file; EFI_LOAD_ERROR for a file too large to be an image.
[[nodiscard]] EFI_STATUS ReadImageFile(const EFI_DEVICE_PATH_PROTOCOL* path, ImageFile* file);

} // namespace host
