/*
 * Asks LocateProtocol for an instance and keeps only whether it succeeded.
 */
#include "platform/uefi/companion/MissingProtocols.h"

#include "core/Globals.h"

bool FirmwareHasProtocol(const EFI_GUID* guid) {
    VOID* interface = nullptr;
    return !EFI_ERROR(BootServices->LocateProtocol(guid, nullptr, &interface));
}
