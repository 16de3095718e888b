#include "platform/uefi/companion/MissingProtocols.h"

#include "core/Globals.h"

bool FirmwareHasProtocol(const EFI_GUID* guid) {
    VOID* interface = nullptr;
    return !EFI_ERROR(BootServices->LocateProtocol(guid, nullptr, &interface));
}

EFI_STATUS InstallIfMissing(const EFI_GUID* guid, VOID* interface) {
    if (FirmwareHasProtocol(guid)) {
        return EFI_SUCCESS;
    }
    EFI_HANDLE handle = nullptr;
    return BootServices->InstallProtocolInterface(&handle, guid, EFI_NATIVE_INTERFACE, interface);
}
