#include "platform/uefi/launcher/ConsoleConnect.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/LoadedImage.h"

namespace {

// A pass connects the drivers of the handles it finds; the handles those drivers make need a pass
// of their own (a controller, then its disks, then their partitions). Real machines settle within
// a few passes; the bound keeps a driver that makes handles without end from holding the boot.
constexpr UINTN MAX_CONNECT_PASSES = 8;

// Connects every handle there is and gives their number before the pass; 0 when none were found.
UINTN ConnectPass() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(
            BootServices->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
        return 0;
    }
    for (UINTN i = 0; i < count; i++) {
        BootServices->ConnectController(handles[i], nullptr, nullptr, TRUE);
    }
    FreeAndClear(&handles);
    return count;
}

UINTN HandleCount() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(
            BootServices->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
        return 0;
    }
    FreeAndClear(&handles);
    return count;
}

} // namespace

bool StartedAsDriver(EFI_HANDLE imageHandle) {
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    return !EFI_ERROR(BootServices->HandleProtocol(imageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                   reinterpret_cast<VOID**>(&image))) &&
           image->ImageCodeType == EfiBootServicesCode;
}

void ConnectEveryController() {
    for (UINTN pass = 0; pass < MAX_CONNECT_PASSES; pass++) {
        UINTN before = ConnectPass();
        if (before == 0 || HandleCount() == before) {
            return;
        }
    }
}
