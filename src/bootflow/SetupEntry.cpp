/*
 * Carries out entry to setup: a progress code goes out each time, then a flag lets the switch to
 * text mode, the hook and the announcement run on the first entry only.
 */
#include "bootflow/SetupEntry.h"

#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "efi/framework/StatusCode.h"

namespace {

void SwitchConsoleToText() {
    if (ConsoleControl == nullptr) {
        return;
    }
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
    // SetMode is called only after GetMode has reported graphics, so a console already in text
    // mode is left alone.
    if (!EFI_ERROR(ConsoleControl->GetMode(ConsoleControl, &mode, nullptr, nullptr)) &&
        mode == EfiConsoleControlScreenGraphics) {
        ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
    }
}

} // namespace

void ReportProgressCode(UINT32 value) {
    EFI_STATUS_CODE_PROTOCOL* statusCode = nullptr;
    if (EFI_ERROR(BootServices->LocateProtocol(&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&statusCode)))) {
        return;
    }
    statusCode->ReportStatusCode(EFI_PROGRESS_CODE, value, 0, nullptr, nullptr);
}

// Installing the protocol signals those who registered for notice of its GUID. The null handle
// asks for a new one, and the uninstall must name that same handle.
void AnnounceEvent(const EFI_GUID* protocol) {
    EFI_HANDLE handle = nullptr;
    if (!EFI_ERROR(
            BootServices->InstallMultipleProtocolInterfaces(&handle, protocol, nullptr, nullptr))) {
        BootServices->UninstallMultipleProtocolInterfaces(handle, protocol, nullptr, nullptr);
    }
}

void PrepareSetupEntry() {
    ReportProgressCode(SETUP_ENTRY_PROGRESS_CODE);
    if (SetupEntryPrepared) {
        return;
    }
    // Set before the steps below, so an entry made from within the hook or a notification does not
    // repeat them.
    SetupEntryPrepared = TRUE;
    SwitchConsoleToText();
    SetupEntryHook();
    AnnounceEvent(&SETUP_ENTERED_PROTOCOL_GUID);
}
