#include "platform/host/FrameworkServices.h"

#include "platform/framework/ConsoleControl.h"
#include "platform/framework/DataHub.h"
#include "platform/framework/FirmwareVolume.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/framework/OemBadging.h"
#include "platform/framework/PrintProtocol.h"
#include "platform/framework/StatusCode.h"
#include "platform/framework/WarningLog.h"
#include "platform/host/FatalError.h"
#include "platform/host/ProtocolDatabase.h"

#include <cstring>

namespace host {

namespace {

// The stand-ins are set up from the machine's own description, so a refusal is a fault of the
// host, not something the driver under test could cause.
void Check(EFI_STATUS status, const char* what) {
    if (EFI_ERROR(status)) {
        FatalError("the %s stand-in could not be set up", what);
    }
}

template <typename StandIn>
void Remove(ProtocolDatabase& protocols, const EFI_GUID& guid, EFI_HANDLE handle, StandIn** standIn,
            void (*destroy)(StandIn**)) {
    if (*standIn == nullptr) {
        return;
    }
    protocols.uninstallProtocolInterface(handle, &guid, &(*standIn)->Protocol);
    destroy(standIn);
}

} // namespace

// The image is kept 8-byte aligned, as firmware volumes are in flash.
struct FrameworkServices::Volume {
    // Whole 64-bit words give the alignment. The instance is created over this buffer, so it must
    // not be resized afterwards.
    std::vector<uint64_t> storage;
    FirmwareVolume* instance = nullptr;
    EFI_HANDLE handle = nullptr;

    // The body runs before the members are destroyed, so the instance goes while its image bytes
    // still exist. It also runs for a refused image, when mountVolume drops its unique_ptr.
    ~Volume() { DestroyFirmwareVolume(&instance); }
};

FrameworkServices::FrameworkServices(ProtocolDatabase& protocols) : protocols_(protocols) {}

FrameworkServices::~FrameworkServices() {
    removeBoardProtocols();
    // The volumes are withdrawn from the database first and freed together by clear() below; the
    // loop still needs each instance for its interface pointer.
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
    // Returning early keeps the pointer given to earlier callers valid and avoids a second
    // database on the same handle.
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
    // Set only after success. The flag stands in for a pointer, as this class keeps neither an
    // instance nor a handle for the print protocol.
    printInstalled_ = true;
}

EFI_HANDLE FrameworkServices::mountVolume(const std::vector<uint8_t>& image) {
    auto volume = std::make_unique<Volume>();
    volume->storage.resize((image.size() + 7) / 8);
    if (!image.empty()) {
        std::memcpy(volume->storage.data(), image.data(), image.size());
    }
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
    // A refused image leaves the loaded image untouched; its fields are set only at the end, once
    // the path is complete.
    if (volume == nullptr) {
        return false;
    }
    // Room for two nodes, the file name and the end marker: 20 + 4 = 24 bytes in the UEFI layout.
    std::vector<uint8_t> path(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) +
                              sizeof(EFI_DEVICE_PATH_PROTOCOL));
    auto* node = reinterpret_cast<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH*>(path.data());
    node->Header = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {}};
    SetDevicePathNodeLength(&node->Header, sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH));
    node->FvFileName = fileName;
    // The end node must start right where the first one's length says it stops, which node + 1
    // gives because that length is the structure's size.
    auto* end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(node + 1);
    *end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {}};
    SetDevicePathNodeLength(end, sizeof(EFI_DEVICE_PATH_PROTOCOL));
    // Moving a vector keeps its heap buffer, so the bytes written above stay in place, and paths
    // handed out earlier survive when filePaths_ grows. They live as long as this object.
    filePaths_.push_back(std::move(path));
    loadedImage->DeviceHandle = volume;
    loadedImage->FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(filePaths_.back().data());
    return true;
}

// The status code goes first: while it is installed it may still log into the data hub.
void FrameworkServices::removeBoardProtocols() {
    Remove(protocols_, EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, statusCodeHandle_, &statusCode_,
           DestroyStatusCodeStandIn);
    Remove(protocols_, EFI_DATA_HUB_PROTOCOL_GUID, dataHubHandle_, &dataHub_,
           DestroyDataHubStandIn);
    Remove(protocols_, EFI_OEM_BADGING_PROTOCOL_GUID, badgingHandle_, &badging_,
           DestroyOemBadgingStandIn);
    Remove(protocols_, WARNING_LOG_PROTOCOL_GUID, warningLogHandle_, &warningLog_,
           DestroyWarningLogStandIn);
    Remove(protocols_, EFI_CONSOLE_CONTROL_PROTOCOL_GUID, consoleControlHandle_, &consoleControl_,
           DestroyConsoleControlStandIn);
}

EFI_HANDLE FrameworkServices::installConsoleControl() {
    if (consoleControl_ == nullptr) {
        Check(CreateConsoleControlStandIn(&consoleControl_), "console-control");
        Check(InstallConsoleControlStandIn(consoleControl_, &consoleControlHandle_),
              "console-control");
    }
    return consoleControlHandle_;
}

EFI_HANDLE FrameworkServices::installWarningLog(const std::vector<uint32_t>& codes) {
    if (warningLog_ == nullptr) {
        Check(CreateWarningLogStandIn(codes.data(), codes.size(), &warningLog_), "warning-log");
        Check(InstallWarningLogStandIn(warningLog_, &warningLogHandle_), "warning-log");
    }
    return warningLogHandle_;
}

EFI_HANDLE FrameworkServices::installBadging(const std::vector<BadgingPicture>& pictures) {
    if (badging_ != nullptr) {
        return badgingHandle_;
    }
    std::vector<BadgingImage> images;
    for (const BadgingPicture& picture : pictures) {
        images.push_back({picture.type, picture.format, picture.bytes.data(), picture.bytes.size(),
                          picture.attribute, picture.x, picture.y});
    }
    Check(CreateOemBadgingStandIn(images.data(), images.size(), &badging_), "OEM-badging");
    Check(InstallOemBadgingStandIn(badging_, &badgingHandle_), "OEM-badging");
    return badgingHandle_;
}

EFI_HANDLE FrameworkServices::installDataHub() {
    if (dataHub_ == nullptr) {
        Check(CreateDataHubStandIn(&dataHub_), "data-hub");
        Check(InstallDataHubStandIn(dataHub_, &dataHubHandle_), "data-hub");
    }
    return dataHubHandle_;
}

EFI_HANDLE FrameworkServices::installStatusCode(StatusCodeListener listener) {
    if (statusCode_ == nullptr) {
        statusCodeListener_ = std::move(listener);
        // This object's address becomes the callback's context, which is one reason it must not be
        // copied or moved.
        Check(CreateStatusCodeStandIn(ObserveStatusCode, this, &statusCode_), "status-code");
        Check(InstallStatusCodeStandIn(statusCode_, &statusCodeHandle_), "status-code");
    }
    return statusCodeHandle_;
}

VOID FrameworkServices::ObserveStatusCode(VOID* context, EFI_STATUS_CODE_TYPE type,
                                          EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                          const EFI_GUID* callerId,
                                          const EFI_STATUS_CODE_DATA* data) {
    auto* self = static_cast<FrameworkServices*>(context);
    StatusCodeReport report{
        type, value, instance, callerId != nullptr ? *callerId : EFI_GUID{}, {}};
    // The payload begins after HeaderSize bytes, not after the structure as compiled here, so a
    // longer header is skipped whole: with HeaderSize 24 and Size 4, bytes 24 to 27 are kept. A
    // header shorter than the structure leaves the data empty, yet the report is still recorded.
    if (data != nullptr && data->HeaderSize >= sizeof(EFI_STATUS_CODE_DATA)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data) + data->HeaderSize;
        report.data.assign(bytes, bytes + data->Size);
    }
    // Recorded before the listener runs, so the listener finds the report in statusCodes(). It is
    // given the local copy, because a report raised from inside the listener may make the vector
    // reallocate.
    self->statusCodes_.push_back(report);
    if (self->statusCodeListener_) {
        self->statusCodeListener_(report);
    }
}

EFI_CONSOLE_CONTROL_SCREEN_MODE FrameworkServices::consoleControlMode() const {
    if (consoleControl_ == nullptr) {
        FatalError("the machine has no console control");
    }
    return consoleControl_->mode;
}

std::vector<const EFI_DATA_RECORD_HEADER*> FrameworkServices::dataHubRecords() const {
    std::vector<const EFI_DATA_RECORD_HEADER*> records;
    // The null test comes first, so a machine without a data hub gives an empty list. The walk
    // stops at the first index without a record. The pointers come from the data hub, so do not
    // keep them beyond its removal.
    for (UINTN index = 0; dataHub_ != nullptr && DataHubRecordAt(dataHub_, index) != nullptr;
         index++) {
        records.push_back(DataHubRecordAt(dataHub_, index));
    }
    return records;
}

} // namespace host
