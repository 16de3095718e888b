// Framework console control: switches the console between the text screen and the graphics
// screen the boot logo is drawn on, and can lock the text input behind a password.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID EFI_CONSOLE_CONTROL_PROTOCOL_GUID = {
    0xF42F7782, 0x012E, 0x4C12, {0x99, 0x56, 0x49, 0xF9, 0x43, 0x04, 0xF7, 0x21}};

enum EFI_CONSOLE_CONTROL_SCREEN_MODE : UINT32 {
    EfiConsoleControlScreenText,
    EfiConsoleControlScreenGraphics,
    EfiConsoleControlScreenMaxValue
};

struct EFI_CONSOLE_CONTROL_PROTOCOL;

// GopUgaExists and StdInLocked may be null.
typedef EFI_STATUS(EFIAPI* EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE)(
    EFI_CONSOLE_CONTROL_PROTOCOL* This, EFI_CONSOLE_CONTROL_SCREEN_MODE* Mode,
    BOOLEAN* GopUgaExists, BOOLEAN* StdInLocked);
typedef EFI_STATUS(EFIAPI* EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE)(
    EFI_CONSOLE_CONTROL_PROTOCOL* This, EFI_CONSOLE_CONTROL_SCREEN_MODE Mode);
typedef EFI_STATUS(EFIAPI* EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN)(
    EFI_CONSOLE_CONTROL_PROTOCOL* This, CHAR16* Password);

struct EFI_CONSOLE_CONTROL_PROTOCOL {
    EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE GetMode;
    EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE SetMode;
    EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN LockStdIn;
};
static_assert(sizeof(EFI_CONSOLE_CONTROL_PROTOCOL) == 24);
static_assert(offsetof(EFI_CONSOLE_CONTROL_PROTOCOL, SetMode) == 8);
