/*
 * Loads an executable image from a memory buffer and starts it, returning the failing step's
 * status or that of the started image. Both public functions share one load step and one start
 * step. The volume variant edits the image's loaded-image protocol between the two, so the started
 * code sees the caller's volume and file as its origin.
 */
#include "platform/uefi/launcher/DriverImages.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/LoadedImage.h"

namespace {

// A firmware-file node and the end node, in pool memory as a path the firmware made would be.
EFI_DEVICE_PATH_PROTOCOL* FirmwareFilePath(const EFI_GUID* driverFile) {
    // Two nodes back to back: 20 bytes for the header and file GUID, then 4 for the end node, 24
    // in all.
    constexpr UINTN SIZE =
        sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) + sizeof(EFI_DEVICE_PATH_PROTOCOL);
    auto* node = static_cast<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH*>(AllocateZeroedBuffer(SIZE));
    if (node == nullptr) {
        return nullptr;
    }
    node->Header.Type = MEDIA_DEVICE_PATH;
    node->Header.SubType = MEDIA_PIWG_FW_FILE_DP;
    SetDevicePathNodeLength(&node->Header, sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH));
    CopyBytes(&node->FvFileName, driverFile, sizeof(EFI_GUID));
    auto* end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(node + 1);
    end->Type = END_DEVICE_PATH_TYPE;
    end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    SetDevicePathNodeLength(end, sizeof(EFI_DEVICE_PATH_PROTOCOL));
    return &node->Header;
}

EFI_STATUS MoveToVolume(EFI_HANDLE image, EFI_HANDLE volume, const EFI_GUID* driverFile) {
    EFI_LOADED_IMAGE_PROTOCOL* loadedImage = nullptr;
    EFI_STATUS status = BootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                     reinterpret_cast<VOID**>(&loadedImage));
    if (EFI_ERROR(status)) {
        return status;
    }
    // The path is built before either field is touched, so running out of memory leaves the
    // protocol as LoadImage filled it.
    EFI_DEVICE_PATH_PROTOCOL* filePath = FirmwareFilePath(driverFile);
    if (filePath == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    loadedImage->DeviceHandle = volume;
    loadedImage->FilePath = filePath;
    return EFI_SUCCESS;
}

EFI_STATUS Load(EFI_HANDLE parent, const UINT8* image, UINTN size, EFI_HANDLE* loaded) {
    return BootServices->LoadImage(0, parent, nullptr, const_cast<UINT8*>(image), size, loaded);
}

EFI_STATUS Start(EFI_HANDLE loaded) {
    UINTN exitDataSize = 0;
    CHAR16* exitData = nullptr;
    EFI_STATUS status = BootServices->StartImage(loaded, &exitDataSize, &exitData);
    // Exit data belongs to StartImage's caller, so it is released here whether or not the image
    // succeeded.
    FreeAndClear(&exitData);
    return status;
}

} // namespace

EFI_STATUS LoadAndStart(EFI_HANDLE parent, const UINT8* image, UINTN size) {
    EFI_HANDLE loaded = nullptr;
    EFI_STATUS status = Load(parent, image, size, &loaded);
    return EFI_ERROR(status) ? status : Start(loaded);
}

EFI_STATUS LoadAndStartFromVolume(EFI_HANDLE parent, const UINT8* image, UINTN size,
                                  EFI_HANDLE volume, const EFI_GUID* driverFile) {
    EFI_HANDLE loaded = nullptr;
    EFI_STATUS status = Load(parent, image, size, &loaded);
    if (EFI_ERROR(status)) {
        return status;
    }
    // This must sit between load and start: the protocol exists only once the image is loaded, and
    // the entry point may read it immediately.
    status = MoveToVolume(loaded, volume, driverFile);
    return EFI_ERROR(status) ? status : Start(loaded);
}
