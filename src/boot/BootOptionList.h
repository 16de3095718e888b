// The in-memory list of UEFI load options (Boot####), the system's single view of boot options.
// A legacy load option stands for a whole group of legacy devices, attached to its entry.
#pragma once

#include "boot/LegacyDevices.h"
#include "efi/DevicePath.h"
#include "efi/LoadOption.h"

// One list entry; it owns every buffer it points to.
struct BootOption {
    UINT16 Number;
    UINT32 Attributes;
    CHAR16* Description;
    EFI_DEVICE_PATH_PROTOCOL* DevicePath;
    UINT8* OptionalData;
    UINT64 OptionalDataSize;
    // Legacy groups only: the byte offset of the group's record in "LegacyDevOrder" and the
    // group's devices in their order there.
    UINT64 LegacyOrderOffset;
    UINT16 LegacyDeviceCount;
    LegacyDevice* LegacyDevices;
};

extern BootOption* BootOptions;
extern UINT64 BootOptionCount;
