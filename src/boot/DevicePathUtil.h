// Small routines over UEFI device paths (UEFI 2.x, section 10.3): nodes of a type, a sub-type
// and a 16-bit length, ended by an end-entire node. Paths read from variables are outside input,
// so every walk is bounded by the size of the buffer that holds the path: a missing end node or
// a node that runs past the buffer is an error, never a read beyond it. Every routine that
// returns a path returns a new pool buffer that the caller frees.
#pragma once

#include "efi/DevicePath.h"
#include "efi/Status.h"

// The largest path a walk over a path of unknown size (a protocol interface of the firmware)
// will cover; no real path comes near it.
constexpr UINTN DEVICE_PATH_SIZE_LIMIT = 0x10000;

// The length of an end-entire node, and of the header every node starts with.
constexpr UINTN END_DEVICE_PATH_LENGTH = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// True for an end-entire node. The type is compared without its top bit, as firmware does
// wherever it looks for the end.
bool IsDevicePathEndEntire(const EFI_DEVICE_PATH_PROTOCOL* node);

// The node after this one, by its length field; the caller has checked that length.
const EFI_DEVICE_PATH_PROTOCOL* NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* node);

// The byte size of the path up to and with its end-entire node, walking no further than
// bufferSize bytes. EFI_INVALID_PARAMETER for a null path; EFI_COMPROMISED_DATA when a node is
// shorter than its header or runs past the buffer, when no end-entire node comes within it, and
// when the end found is not exactly 7F FF 04 00 (its type's top bit set, or a length other than
// 4). Every routine here that takes a path, and so every load, start, comparison, expansion and
// concatenation, refuses a path this refuses.
[[nodiscard]] EFI_STATUS DevPathSizeWithin(const void* path, UINTN bufferSize, UINTN* size);

// The byte size up to and with the end-entire node; 0 for null and for a malformed path.
UINTN DevPathLength(const EFI_DEVICE_PATH_PROTOCOL* path);

// A copy; null for null, for a malformed path or on allocation failure.
EFI_DEVICE_PATH_PROTOCOL* DevPathClone(const EFI_DEVICE_PATH_PROTOCOL* path);

// The first path without its end-entire node, then the whole second one. A null first path
// gives a copy of the second, a null second one a copy of the first; null on failure.
EFI_DEVICE_PATH_PROTOCOL* DevPathConcat(const EFI_DEVICE_PATH_PROTOCOL* first,
                                        const EFI_DEVICE_PATH_PROTOCOL* second);

// The path followed by one node (whose own length field says how long it is).
EFI_DEVICE_PATH_PROTOCOL* DevPathAddNode(const EFI_DEVICE_PATH_PROTOCOL* path,
                                         const EFI_DEVICE_PATH_PROTOCOL* node);

// A file-path node holding the name, then an end-entire node; with a handle, the handle's own
// path in front. Null when the name does not fit a node or memory is short.
EFI_DEVICE_PATH_PROTOCOL* DevPathForFile(EFI_HANDLE handle, const CHAR16* fileName);

// The handle's device-path protocol interface itself (not a copy), or null.
EFI_DEVICE_PATH_PROTOCOL* DevPathOfHandle(EFI_HANDLE handle);

// Fills a 20-byte buffer with a firmware-volume file node naming the file.
void DevPathFvFileNode(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH* node, const EFI_GUID* fileName);

// True when both paths are well formed, of the same length and the same bytes.
bool DevPathEqual(const EFI_DEVICE_PATH_PROTOCOL* first, const EFI_DEVICE_PATH_PROTOCOL* second);

// True when the first node is a BBS node (legacy BIOS boot, BBS 1.01): type 5 (without the top
// bit), sub-type 1. Such a path stands for a legacy device class, not for a UEFI device.
bool IsBbsPath(const EFI_DEVICE_PATH_PROTOCOL* path);
