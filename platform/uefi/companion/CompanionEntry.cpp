// The companion driver: started by the launcher before the boot manager, it installs on top of
// the firmware's UEFI services the Framework and board protocols the boot manager expects from
// a board's firmware and that this firmware lacks. It links the Framework stand-ins with its own
// copy of the service globals and memory routines, not the boot manager's code.
#include "core/Globals.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/framework/LegacyBiosStandIn.h"
#include "platform/framework/PrintProtocol.h"
#include "platform/uefi/companion/FrameworkStandIns.h"
#include "platform/uefi/companion/MissingProtocols.h"
#include "platform/uefi/companion/VolumeMount.h"

namespace {

EFI_STATUS InstallHiiDatabase() {
    if (FirmwareHasProtocol(&EFI_HII_PROTOCOL_GUID)) {
        return EFI_SUCCESS;
    }
    HiiDatabase* database = nullptr;
    EFI_STATUS status = CreateHiiDatabase(BuiltInFont(), &database);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_HANDLE handle = nullptr;
    status = BootServices->InstallProtocolInterface(&handle, &EFI_HII_PROTOCOL_GUID,
                                                    EFI_NATIVE_INTERFACE, &database->Protocol);
    if (EFI_ERROR(status)) {
        DestroyHiiDatabase(&database);
    }
    return status;
}

EFI_STATUS InstallPrint() {
    if (FirmwareHasProtocol(&EFI_PRINT_PROTOCOL_GUID)) {
        return EFI_SUCCESS;
    }
    EFI_HANDLE handle = nullptr;
    return InstallPrintProtocol(&handle);
}

// Without a compatibility module there is nothing legacy to boot, but the boot manager's boot
// attempt starts from the BBS table: every entry of this one is ignored.
EFI_STATUS InstallLegacyBios() {
    if (FirmwareHasProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID)) {
        return EFI_SUCCESS;
    }
    LegacyBiosStandIn* standIn = nullptr;
    EFI_STATUS status = CreateLegacyBiosStandIn(&standIn);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_HANDLE handle = nullptr;
    status = InstallLegacyBiosStandIn(standIn, &handle);
    if (EFI_ERROR(status)) {
        DestroyLegacyBiosStandIn(&standIn);
    }
    return status;
}

} // namespace

extern "C" EFI_STATUS EFIAPI CompanionEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    SetServiceGlobals(imageHandle, systemTable);
    EFI_STATUS(*const installers[])
    () = {InstallHiiDatabase, InstallPrint,          InstallConsoleControl,
          InstallLegacyBios,  InstallBoardProtocols, InstallCompanionProtocol};
    for (EFI_STATUS (*install)() : installers) {
        EFI_STATUS status = install();
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    return EFI_SUCCESS;
}
