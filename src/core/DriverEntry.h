// The driver's image entry point.
#pragma once

#include "efi/SystemTable.h"

extern "C" EFI_STATUS EFIAPI DriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
