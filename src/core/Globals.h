// The firmware's service tables, kept at entry and read by every part of the driver.
#pragma once

#include "efi/SystemTable.h"

extern EFI_HANDLE ImageHandle;
extern EFI_SYSTEM_TABLE* SystemTable;
extern EFI_BOOT_SERVICES* BootServices;
extern EFI_RUNTIME_SERVICES* RuntimeServices;

// Framework HII handle of the driver's own string package; 0 until it is registered.
extern UINT16 DriverStringsHandle;

// Start of the setup data, 16 bytes into the section buffer that holds it.
extern UINT8* SetupDataBlob;

// Stores the service tables; the first thing the entry does, and what tests do to stand a
// firmware under the driver.
void SetServiceGlobals(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
