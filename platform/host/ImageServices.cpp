#include "platform/host/ImageServices.h"

#include "efi/LoadedImage.h"
#include "efi/SystemTable.h"
#include "platform/host/Firmware.h"
#include "platform/host/ImageFile.h"
#include "platform/host/PeImage.h"
#include "platform/host/ProtocolDatabase.h"

#include <sys/mman.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <set>
#include <vector>

namespace host {

namespace {

// UEFI 2.x, section 4.1 "UEFI Image Entry Point".
using ImageEntryPoint = EFI_STATUS(EFIAPI*)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

// Executable memory of this process holding one image; the mapping is larger than the image
// when the image asks for an alignment above the page size.
class ImageMemory {
public:
    ImageMemory() = default;
    ImageMemory(const ImageMemory&) = delete;
    ImageMemory& operator=(const ImageMemory&) = delete;
    ~ImageMemory() {
        if (mapping_ != nullptr) {
            munmap(mapping_, mappedSize_);
        }
    }

    bool map(uint32_t size, uint32_t alignment) {
        size_t extra = alignment > PAGE_SIZE ? alignment : 0;
        mappedSize_ = (size_t{size} + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE + extra;
        void* mapping = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE | PROT_EXEC,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            return false;
        }
        mapping_ = mapping;
        uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
        base_ = reinterpret_cast<uint8_t*>((start + alignment - 1) / alignment * alignment);
        return true;
    }

    uint8_t* base() const { return base_; }

private:
    void* mapping_ = nullptr;
    size_t mappedSize_ = 0;
    uint8_t* base_ = nullptr;
};

// One loaded image. The loaded-image protocol comes first: the interface on the image handle is
// the record itself, which is how a handle leads back to it.
struct LoadedImageRecord {
    EFI_LOADED_IMAGE_PROTOCOL protocol{};
    EFI_HANDLE handle = nullptr;
    std::vector<uint8_t> filePath;
    // Empty when LoadImage had no device path; the protocol then carries a null interface.
    std::vector<uint8_t> devicePath;
    ImageMemory memory;
    PeImageLayout layout;
    bool started = false;
    // Where Exit returns to: the StartImage that runs this image.
    std::jmp_buf exitJump;
    EFI_STATUS exitStatus = EFI_SUCCESS;
    UINTN exitDataSize = 0;
    CHAR16* exitData = nullptr;
};
static_assert(offsetof(LoadedImageRecord, protocol) == 0);

// Records of every firmware; a handle is looked up in the current one's database, so records of
// a firmware that went away are never found again.
std::set<LoadedImageRecord*>& LiveImages() {
    static std::set<LoadedImageRecord*> images;
    return images;
}

// The images whose entry is running, innermost last.
std::vector<LoadedImageRecord*>& RunningImages() {
    static std::vector<LoadedImageRecord*> running;
    return running;
}

LoadedImageRecord* FindImage(EFI_HANDLE handle) {
    VOID* interface = nullptr;
    if (EFI_ERROR(Firmware::Current().protocols().handleProtocol(
            handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface))) {
        return nullptr;
    }
    auto* record = static_cast<LoadedImageRecord*>(interface);
    return LiveImages().count(record) != 0 && record->handle == handle ? record : nullptr;
}

bool IsRunning(const LoadedImageRecord* record) {
    const std::vector<LoadedImageRecord*>& running = RunningImages();
    return std::find(running.begin(), running.end(), record) != running.end();
}

void FreeImage(LoadedImageRecord* record) {
    ProtocolDatabase& protocols = Firmware::Current().protocols();
    VOID* devicePath = record->devicePath.empty() ? nullptr : record->devicePath.data();
    protocols.uninstallProtocolInterface(record->handle, &LOADED_IMAGE_DEVICE_PATH_GUID,
                                         devicePath);
    protocols.uninstallProtocolInterface(record->handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                         &record->protocol);
    LiveImages().erase(record);
    delete record;
}

// With a source buffer the path only says where the image came from: its device part names the
// device handle when one carries it, the rest is the file path.
void DescribeBufferSource(EFI_DEVICE_PATH_PROTOCOL* devicePath, ImageFile* file) {
    if (devicePath == nullptr) {
        return;
    }
    EFI_DEVICE_PATH_PROTOCOL* remaining = devicePath;
    EFI_HANDLE device = nullptr;
    if (EFI_ERROR(Firmware::Current().protocols().locateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                                   &remaining, &device))) {
        remaining = devicePath;
        device = nullptr;
    }
    file->device = device;
    file->filePath = CopyDevicePath(remaining);
}

EFI_STATUS MapImage(const uint8_t* bytes, size_t size, LoadedImageRecord* record) {
    EFI_STATUS status = ParsePeImage(bytes, size, &record->layout);
    if (EFI_ERROR(status)) {
        return status;
    }
    const PeImageLayout& layout = record->layout;
    if (!record->memory.map(layout.imageSize, layout.sectionAlignment)) {
        return EFI_OUT_OF_RESOURCES;
    }
    CopyPeImage(bytes, layout, record->memory.base());
    return RelocatePeImage(record->memory.base(), layout,
                           reinterpret_cast<uintptr_t>(record->memory.base()));
}

void FillLoadedImage(LoadedImageRecord* record, EFI_HANDLE parent, EFI_HANDLE device) {
    EFI_LOADED_IMAGE_PROTOCOL& protocol = record->protocol;
    protocol.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    protocol.ParentHandle = parent;
    protocol.SystemTable = Firmware::Current().systemTable();
    protocol.DeviceHandle = device;
    protocol.FilePath = record->filePath.empty()
                            ? nullptr
                            : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(record->filePath.data());
    protocol.ImageBase = record->memory.base();
    protocol.ImageSize = record->layout.imageSize;
    bool application = record->layout.subsystem == IMAGE_SUBSYSTEM_EFI_APPLICATION;
    bool runtime = record->layout.subsystem == IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER;
    protocol.ImageCodeType = application ? EfiLoaderCode
                             : runtime   ? EfiRuntimeServicesCode
                                         : EfiBootServicesCode;
    protocol.ImageDataType = application ? EfiLoaderData
                             : runtime   ? EfiRuntimeServicesData
                                         : EfiBootServicesData;
}

EFI_STATUS InstallImage(LoadedImageRecord* record) {
    VOID* devicePath = record->devicePath.empty() ? nullptr : record->devicePath.data();
    EFI_HANDLE handle = nullptr;
    EFI_STATUS status = Firmware::Current().protocols().installMultipleProtocolInterfaces(
        &handle, {{&EFI_LOADED_IMAGE_PROTOCOL_GUID, &record->protocol},
                  {&LOADED_IMAGE_DEVICE_PATH_GUID, devicePath}});
    record->handle = handle;
    return status;
}

// The image's bytes come from the caller's buffer or from the file its path names; either way
// the record is filled and the image mapped, or the record is dropped.
EFI_STATUS LoadFrom(EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL* devicePath, VOID* sourceBuffer,
                    UINTN sourceSize, std::unique_ptr<LoadedImageRecord>* record) {
    if (devicePath != nullptr) {
        (*record)->devicePath = CopyDevicePath(devicePath);
        if ((*record)->devicePath.empty()) {
            return EFI_INVALID_PARAMETER;
        }
    }
    ImageFile file;
    const uint8_t* bytes = static_cast<const uint8_t*>(sourceBuffer);
    size_t size = sourceSize;
    if (sourceBuffer != nullptr) {
        DescribeBufferSource(devicePath, &file);
    } else {
        EFI_STATUS status = ReadImageFile(devicePath, &file);
        if (EFI_ERROR(status)) {
            return status;
        }
        bytes = file.bytes.data();
        size = file.bytes.size();
    }
    (*record)->filePath = std::move(file.filePath);
    EFI_STATUS status = MapImage(bytes, size, record->get());
    if (EFI_ERROR(status)) {
        return status;
    }
    FillLoadedImage(record->get(), parent, file.device);
    return InstallImage(record->get());
}

// The parent must be an image: the driver's own handle or one that LoadImage made.
bool IsImageHandle(EFI_HANDLE handle) {
    VOID* interface = nullptr;
    return !EFI_ERROR(Firmware::Current().protocols().handleProtocol(
        handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface));
}

// BootPolicy only matters to load-file devices, which this machine does not have.
EFI_STATUS EFIAPI LoadImageService(BOOLEAN bootPolicy, EFI_HANDLE parentImage,
                                   EFI_DEVICE_PATH_PROTOCOL* devicePath, VOID* sourceBuffer,
                                   UINTN sourceSize, EFI_HANDLE* imageHandle) {
    if (imageHandle == nullptr || (devicePath == nullptr && sourceBuffer == nullptr) ||
        !IsImageHandle(parentImage)) {
        return EFI_INVALID_PARAMETER;
    }
    auto record = std::make_unique<LoadedImageRecord>();
    EFI_STATUS status = LoadFrom(parentImage, devicePath, sourceBuffer, sourceSize, &record);
    if (EFI_ERROR(status)) {
        return status;
    }
    *imageHandle = record->handle;
    LiveImages().insert(record.release());
    return EFI_SUCCESS;
}

// setjmp here and nowhere else: this frame stays alive while the entry runs, so Exit's longjmp
// lands in it. Nothing with a destructor lives between it and the image.
EFI_STATUS RunEntry(LoadedImageRecord* record) {
    auto entry =
        reinterpret_cast<ImageEntryPoint>(record->memory.base() + record->layout.entryPoint);
    if (setjmp(record->exitJump) != 0) {
        return record->exitStatus;
    }
    return entry(record->handle, Firmware::Current().systemTable());
}

// Exit data is pool memory of the image; the caller of StartImage takes it or it is freed.
void HandOverExitData(LoadedImageRecord* record, UINTN* exitDataSize, CHAR16** exitData) {
    if (exitDataSize != nullptr && exitData != nullptr) {
        *exitDataSize = record->exitData == nullptr ? 0 : record->exitDataSize;
        *exitData = record->exitData;
    } else if (record->exitData != nullptr) {
        Firmware::Current().bootServices()->FreePool(record->exitData);
    }
    record->exitData = nullptr;
    record->exitDataSize = 0;
}

// An application is unloaded when it returns, a driver only when it failed: a driver that
// succeeded stays to serve what it installed.
EFI_STATUS EFIAPI StartImageService(EFI_HANDLE imageHandle, UINTN* exitDataSize,
                                    CHAR16** exitData) {
    LoadedImageRecord* record = FindImage(imageHandle);
    if (record == nullptr || record->started) {
        return EFI_INVALID_PARAMETER;
    }
    record->started = true;
    RunningImages().push_back(record);
    EFI_STATUS status = RunEntry(record);
    RunningImages().pop_back();
    HandOverExitData(record, exitDataSize, exitData);
    if (record->layout.subsystem == IMAGE_SUBSYSTEM_EFI_APPLICATION || EFI_ERROR(status)) {
        FreeImage(record);
    }
    return status;
}

// Exit of an image that was never started unloads it; otherwise only the innermost running
// image may leave, and it leaves through the StartImage that runs it.
EFI_STATUS EFIAPI ExitService(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize,
                              CHAR16* exitData) {
    LoadedImageRecord* record = FindImage(imageHandle);
    if (record == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (!record->started) {
        FreeImage(record);
        return EFI_SUCCESS;
    }
    if (RunningImages().empty() || RunningImages().back() != record) {
        return EFI_INVALID_PARAMETER;
    }
    record->exitStatus = exitStatus;
    record->exitDataSize = exitDataSize;
    record->exitData = exitData;
    std::longjmp(record->exitJump, 1);
}

// A started image is asked through its own Unload member, which a driver sets when it can be
// unloaded; a running one is not unloaded under its own feet.
EFI_STATUS EFIAPI UnloadImageService(EFI_HANDLE imageHandle) {
    LoadedImageRecord* record = FindImage(imageHandle);
    if (record == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (IsRunning(record)) {
        return EFI_ACCESS_DENIED;
    }
    if (record->started) {
        if (record->protocol.Unload == nullptr) {
            return EFI_UNSUPPORTED;
        }
        EFI_STATUS status = record->protocol.Unload(imageHandle);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    FreeImage(record);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExitBootServicesService(EFI_HANDLE imageHandle, UINTN mapKey) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetMemoryMapService(UINTN* mapSize, EFI_MEMORY_DESCRIPTOR* map, UINTN* mapKey,
                                      UINTN* descriptorSize, UINT32* descriptorVersion) {
    return EFI_UNSUPPORTED;
}

} // namespace

void InstallImageServices(EFI_BOOT_SERVICES* services) {
    services->LoadImage = LoadImageService;
    services->StartImage = StartImageService;
    services->Exit = ExitService;
    services->UnloadImage = UnloadImageService;
    services->ExitBootServices = ExitBootServicesService;
    services->GetMemoryMap = GetMemoryMapService;
}

} // namespace host
