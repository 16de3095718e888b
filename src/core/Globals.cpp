/*
 * Holds the driver-wide pointers, which are null until SetServiceGlobals copies them from the
 * system table, so that call must precede any firmware service.
 */
#include "core/Globals.h"

EFI_HANDLE ImageHandle;
EFI_SYSTEM_TABLE* SystemTable;
EFI_BOOT_SERVICES* BootServices;
EFI_RUNTIME_SERVICES* RuntimeServices;
UINT16 DriverStringsHandle;
UINT8* SetupDataBlob;

void SetServiceGlobals(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    ImageHandle = imageHandle;
    SystemTable = systemTable;
    BootServices = systemTable->BootServices;
    RuntimeServices = systemTable->RuntimeServices;
}
