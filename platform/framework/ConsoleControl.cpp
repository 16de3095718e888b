/*
 * Supplies console control as a remembered value: SetMode stores the screen mode in the instance
 * and GetMode hands it back, without touching a display or a console. An instance is created first
 * and its protocol is then installed on a handle. What gets installed is a pointer into the
 * instance, so the instance must outlive the installation; destroying it frees the memory and
 * uninstalls nothing.
 */
#include "platform/framework/ConsoleControl.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/GraphicsOutput.h"

namespace {

ConsoleControlStandIn* StandInOf(EFI_CONSOLE_CONTROL_PROTOCOL* protocol) {
    return reinterpret_cast<ConsoleControlStandIn*>(protocol);
}

// Asked at each call, since a display may arrive after the console control.
BOOLEAN GraphicsOutputExists() {
    VOID* interface = nullptr;
    EFI_STATUS status =
        BootServices->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &interface);
    return EFI_ERROR(status) ? 0 : 1;
}

EFI_STATUS EFIAPI GetMode(EFI_CONSOLE_CONTROL_PROTOCOL* This, EFI_CONSOLE_CONTROL_SCREEN_MODE* Mode,
                          BOOLEAN* GopUgaExists, BOOLEAN* StdInLocked) {
    if (This == nullptr || Mode == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *Mode = StandInOf(This)->mode;
    // Both remaining outputs are optional, and a caller that passes null for this one also avoids
    // the protocol lookup.
    if (GopUgaExists != nullptr) {
        *GopUgaExists = GraphicsOutputExists();
    }
    if (StdInLocked != nullptr) {
        *StdInLocked = 0;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_CONSOLE_CONTROL_PROTOCOL* This,
                          EFI_CONSOLE_CONTROL_SCREEN_MODE Mode) {
    // The enum's end marker and values above it are refused before the store, so a bad request
    // leaves the earlier mode in place for GetMode.
    if (This == nullptr || Mode >= EfiConsoleControlScreenMaxValue) {
        return EFI_INVALID_PARAMETER;
    }
    StandInOf(This)->mode = Mode;
    return EFI_SUCCESS;
}

// Nothing on these machines can lock the input behind a password.
EFI_STATUS EFIAPI LockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL* This, CHAR16* Password) {
    return EFI_UNSUPPORTED;
}

} // namespace

EFI_STATUS CreateConsoleControlStandIn(ConsoleControlStandIn** control) {
    if (control == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* created =
        static_cast<ConsoleControlStandIn*>(AllocateZeroedBuffer(sizeof(ConsoleControlStandIn)));
    if (created == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    created->Protocol = {GetMode, SetMode, LockStdIn};
    // Set explicitly, so that the starting mode doesn't depend on which mode has the value zero.
    created->mode = EfiConsoleControlScreenText;
    *control = created;
    return EFI_SUCCESS;
}

void DestroyConsoleControlStandIn(ConsoleControlStandIn** control) {
    FreeAndClear(control);
}

EFI_STATUS InstallConsoleControlStandIn(ConsoleControlStandIn* control, EFI_HANDLE* handle) {
    if (control == nullptr || handle == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    return BootServices->InstallProtocolInterface(handle, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
                                                  EFI_NATIVE_INTERFACE, &control->Protocol);
}
