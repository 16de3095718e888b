// The firmware a fuzz target runs every input on, made once for the whole campaign with the
// driver's service globals pointing at it. Each maker aborts where the firmware cannot be set up,
// which would leave every input testing nothing.
#pragma once

#include "core/Globals.h"
#include "platform/framework/LegacyBiosStandIn.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/HiiPackageBuilder.h"

#include <cstdlib>

// With the platform's print protocol installed.
inline host::Firmware* NewPrintFuzzMachine() {
    auto* firmware = new host::Firmware();
    SetServiceGlobals(firmware->driverImageHandle(), firmware->systemTable());
    firmware->framework().installPrint();
    return firmware;
}

// With the platform's print protocol and HII database installed, the database holding `list`
// under `handle`.
inline host::Firmware* NewHiiFuzzMachine(PackageList& list, EFI_HII_HANDLE* handle) {
    host::Firmware* firmware = NewPrintFuzzMachine();
    EFI_HII_PROTOCOL* hii = firmware->framework().installHiiDatabase();
    if (hii->NewPack(hii, list.get(), handle) != EFI_SUCCESS) {
        std::abort();
    }
    return firmware;
}

// With a legacy BIOS stand-in installed and as yet without devices, left in `standIn`.
inline host::Firmware* NewStandInFuzzMachine(LegacyBiosStandIn** standIn) {
    auto* firmware = new host::Firmware();
    SetServiceGlobals(firmware->driverImageHandle(), firmware->systemTable());
    EFI_HANDLE handle = nullptr;
    if (CreateLegacyBiosStandIn(standIn) != EFI_SUCCESS ||
        InstallLegacyBiosStandIn(*standIn, &handle) != EFI_SUCCESS) {
        std::abort();
    }
    return firmware;
}
