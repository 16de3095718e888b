// UEFI 2.x, appendix A "GUID and Time Formats": the 128-bit identifier of protocols, variables
// and firmware files.
#pragma once

#include "efi/Base.h"

struct EFI_GUID {
    UINT32 Data1;
    UINT16 Data2;
    UINT16 Data3;
    UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Plain 16-byte equality, the comparison firmware uses for GUIDs.
constexpr bool GuidEquals(const EFI_GUID& a, const EFI_GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; i++) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}
