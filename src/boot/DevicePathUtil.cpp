#include "boot/DevicePathUtil.h"

#include "console/Strings.h"
#include "core/Globals.h"
#include "core/Memory.h"

namespace {

// Clears the top bit, so that an end node of type 0xFF counts the same as one of type 0x7F.
constexpr UINT8 NODE_TYPE_MASK = 0x7F;

const UINT8* Bytes(const void* path) {
    return static_cast<const UINT8*>(path);
}

// The caller must have left END_DEVICE_PATH_LENGTH bytes free at this place.
void WriteEndNode(void* where) {
    EFI_DEVICE_PATH_PROTOCOL* end = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(where);
    end->Type = END_DEVICE_PATH_TYPE;
    end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    SetDevicePathNodeLength(end, END_DEVICE_PATH_LENGTH);
}

// A pool copy of `size` bytes of a path already known to be well formed.
EFI_DEVICE_PATH_PROTOCOL* CopyPath(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN size) {
    void* copy = AllocateBuffer(size);
    if (copy != nullptr) {
        CopyBytes(copy, path, size);
    }
    return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(copy);
}

// The end found without the type's top bit is used only when it is the exact end-entire node,
// 7F FF 04 00: a firmware that looks for type 0x7F would walk past any other, and a longer end
// node would carry its tail into every copy of the path.
bool EndsExactly(const EFI_DEVICE_PATH_PROTOCOL* end) {
    return end->Type == END_DEVICE_PATH_TYPE && DevicePathNodeLength(end) == END_DEVICE_PATH_LENGTH;
}

} // namespace

// The sub-type matters as much as the type: an end-of-instance node only separates the instances
// of a path, and a walk has to go on past it.
bool IsDevicePathEndEntire(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return (node->Type & NODE_TYPE_MASK) == END_DEVICE_PATH_TYPE &&
           node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

const EFI_DEVICE_PATH_PROTOCOL* NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes(node) +
                                                             DevicePathNodeLength(node));
}

EFI_STATUS DevPathSizeWithin(const void* path, UINTN bufferSize, UINTN* size) {
    if (path == nullptr || size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *size = 0;
    UINTN offset = 0;
    while (RangeFits(offset, sizeof(EFI_DEVICE_PATH_PROTOCOL), bufferSize)) {
        const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes(path) + offset);
        UINTN length = DevicePathNodeLength(node);
        if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || !RangeFits(offset, length, bufferSize)) {
            return EFI_COMPROMISED_DATA;
        }
        offset += length;
        if (IsDevicePathEndEntire(node)) {
            if (!EndsExactly(node)) {
                return EFI_COMPROMISED_DATA;
            }
            *size = offset;
            return EFI_SUCCESS;
        }
    }
    return EFI_COMPROMISED_DATA;
}

UINTN DevPathLength(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN size = 0;
    // Zero is free to mean failure, since even the shortest valid path has the four bytes of its
    // end node.
    if (path == nullptr || EFI_ERROR(DevPathSizeWithin(path, DEVICE_PATH_SIZE_LIMIT, &size))) {
        return 0;
    }
    return size;
}

EFI_DEVICE_PATH_PROTOCOL* DevPathClone(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN size = DevPathLength(path);
    return size == 0 ? nullptr : CopyPath(path, size);
}

EFI_DEVICE_PATH_PROTOCOL* DevPathConcat(const EFI_DEVICE_PATH_PROTOCOL* first,
                                        const EFI_DEVICE_PATH_PROTOCOL* second) {
    if (first == nullptr) {
        return DevPathClone(second);
    }
    if (second == nullptr) {
        return DevPathClone(first);
    }
    UINTN firstSize = DevPathLength(first);
    UINTN secondSize = DevPathLength(second);
    UINTN total = 0;
    // The zero checks come first because they keep the subtraction from wrapping: a path with a
    // nonzero size holds at least its end node.
    if (firstSize == 0 || secondSize == 0 ||
        !CheckedAdd(firstSize - END_DEVICE_PATH_LENGTH, secondSize, &total)) {
        return nullptr;
    }
    UINT8* joined = static_cast<UINT8*>(AllocateBuffer(total));
    if (joined == nullptr) {
        return nullptr;
    }
    // The second path starts where the first one's end node stood. With sizes 24 and 12, total is
    // 32: 20 bytes come from the first path, then all 12 of the second, whose end node closes the
    // result.
    CopyBytes(joined, first, firstSize - END_DEVICE_PATH_LENGTH);
    CopyBytes(joined + firstSize - END_DEVICE_PATH_LENGTH, second, secondSize);
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(joined);
}

EFI_DEVICE_PATH_PROTOCOL* DevPathAddNode(const EFI_DEVICE_PATH_PROTOCOL* path,
                                         const EFI_DEVICE_PATH_PROTOCOL* node) {
    if (node == nullptr) {
        return DevPathClone(path);
    }
    UINTN nodeLength = DevicePathNodeLength(node);
    // A node shorter than its own header cannot be walked over later, so it is refused here.
    if (nodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
        return nullptr;
    }
    // The node comes without an end node, so it is wrapped into a path of its own that
    // DevPathConcat can measure. With a null path the result is a copy of this wrapped node alone.
    UINT8* single = static_cast<UINT8*>(AllocateBuffer(nodeLength + END_DEVICE_PATH_LENGTH));
    if (single == nullptr) {
        return nullptr;
    }
    CopyBytes(single, node, nodeLength);
    WriteEndNode(single + nodeLength);
    EFI_DEVICE_PATH_PROTOCOL* joined =
        DevPathConcat(path, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(single));
    FreeAndClear(&single);
    return joined;
}

EFI_DEVICE_PATH_PROTOCOL* DevPathForFile(EFI_HANDLE handle, const CHAR16* fileName) {
    if (fileName == nullptr) {
        return nullptr;
    }
    UINTN nodeLength = sizeof(EFI_DEVICE_PATH_PROTOCOL) + StrSizeBytes(fileName);
    // The length field of a node has 16 bits; a longer name would be cut short by the cast below.
    if (nodeLength > 0xFFFF) {
        return nullptr;
    }
    UINT8* file = static_cast<UINT8*>(AllocateBuffer(nodeLength + END_DEVICE_PATH_LENGTH));
    if (file == nullptr) {
        return nullptr;
    }
    auto* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(file);
    node->Type = MEDIA_DEVICE_PATH;
    node->SubType = MEDIA_FILEPATH_DP;
    SetDevicePathNodeLength(node, static_cast<UINT16>(nodeLength));
    CopyBytes(file + sizeof(EFI_DEVICE_PATH_PROTOCOL), fileName, StrSizeBytes(fileName));
    WriteEndNode(file + nodeLength);
    // Without a handle the buffer itself is the result and passes to the caller; with one it is
    // only a temporary and is freed after the join.
    if (handle == nullptr) {
        return node;
    }
    // A handle without a device path gives null as the first path, so the result is then the file
    // node and its end alone.
    EFI_DEVICE_PATH_PROTOCOL* joined = DevPathConcat(DevPathOfHandle(handle), node);
    FreeAndClear(&file);
    return joined;
}

// The interface stays the property of the firmware, so callers must neither free nor change it.
EFI_DEVICE_PATH_PROTOCOL* DevPathOfHandle(EFI_HANDLE handle) {
    void* interface = nullptr;
    if (handle == nullptr || EFI_ERROR(BootServices->HandleProtocol(
                                 handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface))) {
        return nullptr;
    }
    return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(interface);
}

// Writes a bare node of 4 header bytes and a 16-byte GUID, with no end node; DevPathAddNode
// supplies that when it appends the node to a path.
void DevPathFvFileNode(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH* node, const EFI_GUID* fileName) {
    node->Header.Type = MEDIA_DEVICE_PATH;
    node->Header.SubType = MEDIA_PIWG_FW_FILE_DP;
    SetDevicePathNodeLength(&node->Header, sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH));
    CopyBytes(&node->FvFileName, fileName, sizeof(EFI_GUID));
}

bool DevPathEqual(const EFI_DEVICE_PATH_PROTOCOL* first, const EFI_DEVICE_PATH_PROTOCOL* second) {
    UINTN size = DevPathLength(first);
    // The test against 0 keeps two null or malformed paths, both of size 0, from counting as
    // equal.
    return size != 0 && size == DevPathLength(second) && CompareBytes(first, second, size) == 0;
}

bool IsBbsPath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    return path != nullptr && (path->Type & NODE_TYPE_MASK) == BBS_DEVICE_PATH &&
           path->SubType == BBS_BBS_DP;
}
