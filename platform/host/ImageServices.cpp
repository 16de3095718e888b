#include "platform/host/ImageServices.h"

namespace host {

namespace {

EFI_STATUS EFIAPI LoadImageService(BOOLEAN bootPolicy, EFI_HANDLE parentImage,
                                   EFI_DEVICE_PATH_PROTOCOL* devicePath, VOID* sourceBuffer,
                                   UINTN sourceSize, EFI_HANDLE* imageHandle) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI StartImageService(EFI_HANDLE imageHandle, UINTN* exitDataSize,
                                    CHAR16** exitData) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ExitService(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize,
                              CHAR16* exitData) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnloadImageService(EFI_HANDLE imageHandle) {
    return EFI_UNSUPPORTED;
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
