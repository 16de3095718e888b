// What the console benches that run without the simulator set up on a bare host firmware.
#pragma once

#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/host/Firmware.h"

namespace bench {

// The driver's service globals pointing at `firmware`, the HII database on the built-in font
// installed there and left in `database`, and the screen buffer made in `attribute`; false where
// any of it fails.
inline bool InstallHiiAndScreen(host::Firmware& firmware, UINT8 attribute,
                                HiiDatabase** database) {
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    EFI_HANDLE handle = nullptr;
    return CreateHiiDatabase(BuiltInFont(), database) == EFI_SUCCESS &&
           BootServices->InstallProtocolInterface(&handle, &EFI_HII_PROTOCOL_GUID,
                                                  EFI_NATIVE_INTERFACE,
                                                  &(*database)->Protocol) == EFI_SUCCESS &&
           InitScreenBuffer(attribute) == EFI_SUCCESS;
}

} // namespace bench
