/*
 * Answers console control calls from one variable: SetMode stores a mode and GetMode hands it
 * back, without touching a display. The protocol instance is static, so its callers share that one
 * mode.
 */
#include "platform/uefi/companion/ConsoleControl.h"

#include "efi/GraphicsOutput.h"
#include "platform/uefi/companion/MissingProtocols.h"

namespace {

// Text until someone asks for graphics, as a console comes up.
EFI_CONSOLE_CONTROL_SCREEN_MODE CurrentMode = EfiConsoleControlScreenText;

EFI_STATUS EFIAPI GetMode(EFI_CONSOLE_CONTROL_PROTOCOL* This, EFI_CONSOLE_CONTROL_SCREEN_MODE* Mode,
                          BOOLEAN* GopUgaExists, BOOLEAN* StdInLocked) {
    if (Mode == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *Mode = CurrentMode;
    // The two flags are optional outputs, and null skips them. Graphics output is looked up on
    // each call, so one installed later is still noticed.
    if (GopUgaExists != nullptr) {
        *GopUgaExists = FirmwareHasProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID) ? 1 : 0;
    }
    if (StdInLocked != nullptr) {
        *StdInLocked = 0;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_CONSOLE_CONTROL_PROTOCOL* This,
                          EFI_CONSOLE_CONTROL_SCREEN_MODE Mode) {
    // The maximum is the enum's end marker, not a mode; a refused value leaves CurrentMode as it
    // was.
    if (Mode >= EfiConsoleControlScreenMaxValue) {
        return EFI_INVALID_PARAMETER;
    }
    CurrentMode = Mode;
    return EFI_SUCCESS;
}

// The input is never locked behind a password on this machine.
EFI_STATUS EFIAPI LockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL* This, CHAR16* Password) {
    return EFI_UNSUPPORTED;
}

constinit EFI_CONSOLE_CONTROL_PROTOCOL ConsoleControlProtocol = {GetMode, SetMode, LockStdIn};

} // namespace

EFI_STATUS InstallConsoleControl() {
    return InstallIfMissing(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, &ConsoleControlProtocol);
}
