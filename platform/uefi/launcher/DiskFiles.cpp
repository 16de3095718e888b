/*
 * Reads files and folder entries into pool buffers by asking for the size, allocating, then
 * reading. OpenOwnVolume gives a root from which ReadDiskFile opens paths, while ReadFolderEntry
 * works on a folder the caller has opened and relies on its read position to advance. When a read
 * fails, the buffer allocated for it is freed and its pointer cleared, so ownership passes to the
 * caller only on success.
 */
#include "platform/uefi/launcher/DiskFiles.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/LoadedImage.h"

namespace {

// Asks for the record with a null buffer first: the file system says how big it is.
EFI_STATUS ReadFileInfo(EFI_FILE_PROTOCOL* file, EFI_FILE_INFO** info) {
    UINTN size = 0;
    EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &size, nullptr);
    // Too small is the expected answer to a size of 0. Success here would bring no record, so it
    // becomes a device error.
    if (status != EFI_BUFFER_TOO_SMALL) {
        return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
    }
    *info = static_cast<EFI_FILE_INFO*>(AllocateZeroedBuffer(size));
    if (*info == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    status = file->GetInfo(file, &EFI_FILE_INFO_ID, &size, *info);
    if (EFI_ERROR(status)) {
        FreeAndClear(info);
    }
    return status;
}

EFI_STATUS ReadOpenFile(EFI_FILE_PROTOCOL* file, UINT8** buffer, UINTN* size) {
    EFI_FILE_INFO* info = nullptr;
    EFI_STATUS status = ReadFileInfo(file, &info);
    if (EFI_ERROR(status)) {
        return status;
    }
    // Copied out because the record is freed before the file is read.
    UINT64 fileSize = info->FileSize;
    FreeAndClear(&info);
    // One more byte keeps a zero-length file from asking for an empty pool buffer.
    UINTN allocation = 0;
    // The first test matters where UINTN is narrower than 64 bits, since the cast would drop high
    // bits. The second refuses a size whose extra byte would wrap to 0.
    if (fileSize > ~UINTN{0} || !CheckedAdd(static_cast<UINTN>(fileSize), 1, &allocation)) {
        return EFI_BAD_BUFFER_SIZE;
    }
    *buffer = static_cast<UINT8*>(AllocateZeroedBuffer(allocation));
    if (*buffer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    *size = static_cast<UINTN>(fileSize);
    // The size goes in as the bytes wanted and comes back as the bytes read. The extra byte is not
    // counted, so the contents are followed by one zero byte.
    status = file->Read(file, size, *buffer);
    // A short read fails even when Read reports success, because the caller expects the whole
    // file.
    if (EFI_ERROR(status) || *size != fileSize) {
        FreeAndClear(buffer);
        return EFI_ERROR(status) ? status : EFI_END_OF_FILE;
    }
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS OpenOwnVolume(EFI_HANDLE imageHandle, EFI_FILE_PROTOCOL** root) {
    EFI_LOADED_IMAGE_PROTOCOL* loadedImage = nullptr;
    EFI_STATUS status = BootServices->HandleProtocol(imageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                     reinterpret_cast<VOID**>(&loadedImage));
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
    // The file system is looked up on the device the image was loaded from, not on the image
    // handle itself.
    status = BootServices->HandleProtocol(loadedImage->DeviceHandle,
                                          &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                          reinterpret_cast<VOID**>(&fileSystem));
    if (EFI_ERROR(status)) {
        return status;
    }
    return fileSystem->OpenVolume(fileSystem, root);
}

EFI_STATUS ReadDiskFile(EFI_FILE_PROTOCOL* root, const CHAR16* path, UINT8** buffer, UINTN* size) {
    EFI_FILE_PROTOCOL* file = nullptr;
    EFI_STATUS status = root->Open(root, &file, path, EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR(status)) {
        return status;
    }
    // The file is closed whatever the read returned; the buffer does not depend on it.
    status = ReadOpenFile(file, buffer, size);
    file->Close(file);
    return status;
}

EFI_STATUS ReadFolderEntry(EFI_FILE_PROTOCOL* folder, EFI_FILE_INFO** entry) {
    UINTN size = 0;
    // With size 0 the folder stays at its position and reports the space the next entry needs, or
    // success with size 0 at the end.
    EFI_STATUS status = folder->Read(folder, &size, nullptr);
    if (status == EFI_SUCCESS && size == 0) {
        return EFI_NOT_FOUND;
    }
    if (status != EFI_BUFFER_TOO_SMALL) {
        return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
    }
    *entry = static_cast<EFI_FILE_INFO*>(AllocateZeroedBuffer(size));
    if (*entry == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    status = folder->Read(folder, &size, *entry);
    if (EFI_ERROR(status)) {
        FreeAndClear(entry);
    }
    return status;
}
