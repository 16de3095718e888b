#include "platform/host/FrameworkServices.h"

#include "platform/framework/FirmwareVolume.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/framework/PrintProtocol.h"
#include "platform/host/FatalError.h"
#include "platform/host/ProtocolDatabase.h"

#include <cstring>

namespace host {

// The image is kept 8-byte aligned, as firmware volumes are in flash.
struct FrameworkServices::Volume {
    std::vector<uint64_t> storage;
    FirmwareVolume* instance = nullptr;
    EFI_HANDLE handle = nullptr;

    ~Volume() { DestroyFirmwareVolume(&instance); }
};

FrameworkServices::FrameworkServices(ProtocolDatabase& protocols) : protocols_(protocols) {}

FrameworkServices::~FrameworkServices() {
    for (auto& volume : volumes_) {
        protocols_.uninstallProtocolInterface(volume->handle, &EFI_FIRMWARE_VOLUME_PROTOCOL_GUID,
                                              &volume->instance->Protocol);
    }
    volumes_.clear();
    if (hii_ != nullptr) {
        protocols_.uninstallProtocolInterface(hiiHandle_, &EFI_HII_PROTOCOL_GUID, &hii_->Protocol);
        DestroyHiiDatabase(&hii_);
    }
}

EFI_HII_PROTOCOL* FrameworkServices::installHiiDatabase() {
    if (hii_ != nullptr) {
        return &hii_->Protocol;
    }
    if (EFI_ERROR(CreateHiiDatabase(BuiltInFont(), &hii_))) {
        FatalError("the HII database could not be created");
    }
    protocols_.installProtocolInterface(&hiiHandle_, &EFI_HII_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                        &hii_->Protocol);
    return &hii_->Protocol;
}

void FrameworkServices::installPrint() {
    if (printInstalled_) {
        return;
    }
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(InstallPrintProtocol(&handle))) {
        FatalError("the print protocol could not be installed");
    }
    printInstalled_ = true;
}

EFI_HANDLE FrameworkServices::mountVolume(const std::vector<uint8_t>& image) {
    auto volume = std::make_unique<Volume>();
    volume->storage.resize((image.size() + 7) / 8);
    std::memcpy(volume->storage.data(), image.data(), image.size());
    if (EFI_ERROR(CreateFirmwareVolume(volume->storage.data(), image.size(), &volume->instance))) {
        return nullptr;
    }
    protocols_.installProtocolInterface(&volume->handle, &EFI_FIRMWARE_VOLUME_PROTOCOL_GUID,
                                        EFI_NATIVE_INTERFACE, &volume->instance->Protocol);
    volume->instance->Protocol.ParentHandle = volume->handle;
    EFI_HANDLE handle = volume->handle;
    volumes_.push_back(std::move(volume));
    return handle;
}

bool FrameworkServices::loadFromVolume(EFI_LOADED_IMAGE_PROTOCOL* loadedImage,
                                       const std::vector<uint8_t>& image,
                                       const EFI_GUID& fileName) {
    EFI_HANDLE volume = mountVolume(image);
    if (volume == nullptr) {
        return false;
    }
    std::vector<uint8_t> path(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) +
                              sizeof(EFI_DEVICE_PATH_PROTOCOL));
    auto* node = reinterpret_cast<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH*>(path.data());
    node->Header = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {}};
    SetDevicePathNodeLength(&node->Header, sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH));
    node->FvFileName = fileName;
    auto* end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(node + 1);
    *end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {}};
    SetDevicePathNodeLength(end, sizeof(EFI_DEVICE_PATH_PROTOCOL));
    filePaths_.push_back(std::move(path));
    loadedImage->DeviceHandle = volume;
    loadedImage->FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(filePaths_.back().data());
    return true;
}

} // namespace host
