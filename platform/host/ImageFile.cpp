/*
 * Finds the file a device path names and reads it whole into memory through UEFI protocols.
 * ReadImageFile splits the path into a device handle and a remainder, spells the file name from a
 * private copy of that remainder, and then opens and reads the file through the handle's file
 * system. The file path and device are stored in the result along the way, so a failed call can
 * leave it partly filled.
 */
#include "platform/host/ImageFile.h"

#include "efi/SimpleFileSystem.h"
#include "platform/host/DevicePathMatch.h"
#include "platform/host/Firmware.h"

#include <cstring>

namespace host {

namespace {

// Files are read in pieces of this size, so that no file system is asked for its file sizes.
constexpr size_t READ_CHUNK = 64u << 10;

// Steps by the node's own length, so that length must be validated first; FileNameOfPath does so
// in its loop body before it advances.
const EFI_DEVICE_PATH_PROTOCOL* NextNode(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
        reinterpret_cast<const uint8_t*>(node) + DevicePathNodeLength(node));
}

// The name a node holds, up to its NUL or its end; the bytes are unaligned.
std::u16string NodeName(const EFI_DEVICE_PATH_PROTOCOL* node) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(node) + sizeof(*node);
    // The length must be at least the header's, or the subtraction wraps. A node of 10 bytes has 6
    // bytes of name, 3 units; an odd last byte is ignored.
    size_t units = (DevicePathNodeLength(node) - sizeof(*node)) / sizeof(char16_t);
    std::u16string name;
    for (size_t index = 0; index < units; index++) {
        char16_t unit = static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
        if (unit == 0) {
            break;
        }
        name.push_back(unit);
    }
    return name;
}

void JoinName(std::u16string* name, const std::u16string& part) {
    // Exactly one backslash joins two non-empty parts that have at most one each at the seam:
    // "EFI" and "BOOT", or "EFI\" and "\BOOT", both give "EFI\BOOT".
    bool endsWithSeparator = !name->empty() && name->back() == u'\\';
    bool startsWithSeparator = !part.empty() && part.front() == u'\\';
    if (!name->empty() && !endsWithSeparator && !startsWithSeparator) {
        name->push_back(u'\\');
    }
    name->append(endsWithSeparator && startsWithSeparator ? part.substr(1) : part);
}

EFI_STATUS ReadWholeFile(EFI_FILE_PROTOCOL* file, std::vector<uint8_t>* bytes) {
    for (;;) {
        size_t had = bytes->size();
        // Checked before each read, so a file of exactly the limit still passes once the next read
        // returns 0 bytes, and the buffer overshoots by at most one chunk.
        if (had > IMAGE_FILE_LARGEST) {
            return EFI_LOAD_ERROR;
        }
        bytes->resize(had + READ_CHUNK);
        UINTN size = READ_CHUNK;
        EFI_STATUS status = file->Read(file, &size, bytes->data() + had);
        if (EFI_ERROR(status)) {
            return status;
        }
        // A file system that claims more than it was given room for cannot be believed.
        if (size > READ_CHUNK) {
            return EFI_DEVICE_ERROR;
        }
        // Cuts the buffer back to what was read. A short read does not end the loop; a read of 0
        // bytes does.
        bytes->resize(had + size);
        if (size == 0) {
            return EFI_SUCCESS;
        }
    }
}

EFI_STATUS ReadFromFileSystem(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem,
                              const std::u16string& name, std::vector<uint8_t>* bytes) {
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_STATUS status = fileSystem->OpenVolume(fileSystem, &root);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_FILE_PROTOCOL* file = nullptr;
    status = root->Open(root, &file, name.c_str(), EFI_FILE_MODE_READ, 0);
    if (!EFI_ERROR(status)) {
        status = ReadWholeFile(file, bytes);
        file->Close(file);
    }
    // The root is closed whether or not the file opened, and the close results are ignored so that
    // the open or read status survives.
    root->Close(root);
    return status;
}

} // namespace

std::vector<uint8_t> CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    std::optional<size_t> size = DevicePathInstanceSize(path);
    if (!size) {
        return {};
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(path);
    std::vector<uint8_t> copy(bytes, bytes + *size);
    // The last two bytes are the end node's length, 4, low byte first.
    copy.insert(copy.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return copy;
}

bool FileNameOfPath(const EFI_DEVICE_PATH_PROTOCOL* path, std::u16string* name) {
    name->clear();
    // The mask ignores the type's top bit when looking for the end. A path that starts with its
    // end node succeeds with an empty name.
    for (const auto* node = path; (node->Type & 0x7F) != END_DEVICE_PATH_TYPE;
         node = NextNode(node)) {
        if (node->Type != MEDIA_DEVICE_PATH || node->SubType != MEDIA_FILEPATH_DP ||
            DevicePathNodeLength(node) < sizeof(*node)) {
            return false;
        }
        JoinName(name, NodeName(node));
    }
    return true;
}

EFI_STATUS ReadImageFile(const EFI_DEVICE_PATH_PROTOCOL* path, ImageFile* file) {
    EFI_BOOT_SERVICES* services = Firmware::Current().bootServices();
    // LocateDevicePath moves this local pointer past the device part; the caller's pointer is
    // unaffected.
    auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
    EFI_HANDLE device = nullptr;
    if (EFI_ERROR(services->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &remaining,
                                             &device))) {
        return EFI_NOT_FOUND;
    }
    // The name is parsed from this copy because it surely has the end node that FileNameOfPath
    // needs to stop.
    file->filePath = CopyDevicePath(remaining);
    std::u16string name;
    if (file->filePath.empty() ||
        !FileNameOfPath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(file->filePath.data()),
                        &name)) {
        return EFI_INVALID_PARAMETER;
    }
    VOID* interface = nullptr;
    // An empty name means the path stops at the device, so there is no file to open.
    if (name.empty() || EFI_ERROR(services->HandleProtocol(
                            device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &interface))) {
        return EFI_NOT_FOUND;
    }
    file->device = device;
    return ReadFromFileSystem(static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface), name,
                              &file->bytes);
}

} // namespace host
