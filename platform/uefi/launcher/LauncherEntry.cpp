// The launcher: an EFI application that brings the boot manager up inside firmware that has none
// of the Framework protocols it needs. It starts the companion driver, mounts the board's
// firmware volume through it, loads the boot manager as if from that volume, installs the
// board's forms and hands over to RunBootManager, which does not return. The files it reads are
// listed in LauncherFiles.h.
//
// Built twice: as an application, started from the firmware's shell or boot options, and as a
// boot-service driver for a Driver#### option, with which the boot manager takes over before the
// firmware's own boot phase and connects the consoles itself.
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/framework/FirmwareVolume.h"
#include "efi/platform/BootManagerProtocol.h"
#include "efi/platform/CompanionProtocol.h"
#include "platform/uefi/launcher/BoardForms.h"
#include "platform/uefi/launcher/ConsoleConnect.h"
#include "platform/uefi/launcher/DiskFiles.h"
#include "platform/uefi/launcher/DriverFile.h"
#include "platform/uefi/launcher/DriverImages.h"
#include "platform/uefi/launcher/LauncherFiles.h"
#include "platform/uefi/launcher/Report.h"
#include "platform/uefi/launcher/SetupVariable.h"

namespace {

EFI_STATUS StartCompanion(EFI_FILE_PROTOCOL* root) {
    UINT8* image = nullptr;
    UINTN size = 0;
    EFI_STATUS status = ReadDiskFile(root, COMPANION_FILE, &image, &size);
    if (EFI_ERROR(status)) {
        return ReportFailure(COMPANION_FILE, status);
    }
    status = LoadAndStart(ImageHandle, image, size);
    FreeAndClear(&image);
    return EFI_ERROR(status) ? ReportFailure(u"starting the companion", status) : status;
}

EFI_STATUS MountBoardVolume(EFI_FILE_PROTOCOL* root, EFI_HANDLE* volume) {
    COMPANION_PROTOCOL* companion = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&COMPANION_PROTOCOL_GUID, nullptr,
                                                     reinterpret_cast<VOID**>(&companion));
    if (EFI_ERROR(status)) {
        return ReportFailure(u"finding the companion", status);
    }
    UINT8* image = nullptr;
    UINTN size = 0;
    status = ReadDiskFile(root, BOARD_VOLUME_FILE, &image, &size);
    if (EFI_ERROR(status)) {
        return ReportFailure(BOARD_VOLUME_FILE, status);
    }
    status = companion->MountFirmwareVolume(companion, image, size, volume);
    FreeAndClear(&image);
    return EFI_ERROR(status) ? ReportFailure(u"mounting the board volume", status) : status;
}

EFI_STATUS StartBootManager(EFI_FILE_PROTOCOL* root, EFI_HANDLE volume) {
    EFI_FIRMWARE_VOLUME_PROTOCOL* protocol = nullptr;
    EFI_GUID driverFile;
    EFI_STATUS status = BootServices->HandleProtocol(volume, &EFI_FIRMWARE_VOLUME_PROTOCOL_GUID,
                                                     reinterpret_cast<VOID**>(&protocol));
    if (!EFI_ERROR(status)) {
        status = FindDriverFile(protocol, &driverFile);
    }
    if (EFI_ERROR(status)) {
        return ReportFailure(u"finding the driver's file", status);
    }
    UINT8* image = nullptr;
    UINTN size = 0;
    status = ReadDiskFile(root, BOOT_MANAGER_FILE, &image, &size);
    if (EFI_ERROR(status)) {
        return ReportFailure(BOOT_MANAGER_FILE, status);
    }
    status = LoadAndStartFromVolume(ImageHandle, image, size, volume, &driverFile);
    FreeAndClear(&image);
    return EFI_ERROR(status) ? ReportFailure(u"starting the boot manager", status) : status;
}

EFI_STATUS RunBootManager() {
    BOOT_MANAGER_PROTOCOL* bootManager = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&BOOT_MANAGER_PROTOCOL_GUID, nullptr,
                                                     reinterpret_cast<VOID**>(&bootManager));
    if (EFI_ERROR(status)) {
        return ReportFailure(u"finding the boot manager", status);
    }
    ReportProgress(u"running the boot manager");
    return ReportFailure(u"RunBootManager", bootManager->RunBootManager());
}

// Each step reports its own failure; forms that fail to install leave setup poorer but the
// boot path intact, so they do not stop the start.
EFI_STATUS Launch(EFI_FILE_PROTOCOL* root) {
    EFI_HANDLE volume = nullptr;
    EFI_STATUS status = StartCompanion(root);
    if (!EFI_ERROR(status)) {
        status = MountBoardVolume(root, &volume);
    }
    if (!EFI_ERROR(status)) {
        status = PrepareSetupVariable(root);
        if (EFI_ERROR(status)) {
            ReportFailure(u"writing \"Setup\"", status);
        }
        status = StartBootManager(root, volume);
    }
    if (EFI_ERROR(status)) {
        return status;
    }
    if (EFI_ERROR(InstallBoardForms(root, FORMS_FOLDER))) {
        ReportProgress(u"some of the board's forms are missing");
    }
    return RunBootManager();
}

// The launcher's disk is bootable through the removable-media fallback, so the boot manager may
// start the launcher as a boot option; it then declines, and the boot manager tries the next.
bool BootManagerRunning() {
    VOID* interface = nullptr;
    return !EFI_ERROR(
        BootServices->LocateProtocol(&BOOT_MANAGER_PROTOCOL_GUID, nullptr, &interface));
}

} // namespace

extern "C" EFI_STATUS EFIAPI LauncherEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    SetServiceGlobals(imageHandle, systemTable);
    // Until the devices are connected the console accepts text but shows none of it.
    if (StartedAsDriver(imageHandle)) {
        ConnectEveryController();
    }
    if (BootManagerRunning()) {
        ReportProgress(u"the boot manager is running already");
        return EFI_ALREADY_STARTED;
    }
    // The firmware armed its watchdog for us as a boot option; the boot manager may wait in
    // setup for as long as the user likes.
    BootServices->SetWatchdogTimer(0, 0, 0, nullptr);
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_STATUS status = OpenOwnVolume(imageHandle, &root);
    if (EFI_ERROR(status)) {
        return ReportFailure(u"opening the launcher's volume", status);
    }
    status = Launch(root);
    root->Close(root);
    return status;
}
