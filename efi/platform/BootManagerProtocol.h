// The boot manager's own interface: the platform starts the boot manager through its first slot and
// prints boot-time messages through the next ones. No slot takes a This pointer.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID BOOT_MANAGER_PROTOCOL_GUID = {
    0x8A91B1E1, 0x56C7, 0x4ADC, {0xAB, 0xEB, 0x1C, 0x2C, 0xA1, 0x72, 0x9E, 0xFF}};

typedef EFI_STATUS(EFIAPI* BOOT_MANAGER_RUN)();
typedef EFI_STATUS(EFIAPI* BOOT_MANAGER_PRINT_MESSAGE)(const CHAR16* Message);
typedef EFI_STATUS(EFIAPI* BOOT_MANAGER_PRINT_MESSAGE_IN_PLACE)(const CHAR16* Message, UINT64 Mode);
typedef EFI_STATUS(EFIAPI* BOOT_MANAGER_DRAW_GRAPHICS_STRING)(const CHAR16* Text, UINT64 X,
                                                              UINT64 Y, UINT32 Placement,
                                                              UINT32 Foreground, UINT32 Background);
typedef EFI_STATUS(EFIAPI* BOOT_MANAGER_UNSUPPORTED)();
typedef EFI_STATUS(EFIAPI* BOOT_MANAGER_HIDE_LOGO)();

struct BOOT_MANAGER_PROTOCOL {
    BOOT_MANAGER_RUN RunBootManager;
    BOOT_MANAGER_PRINT_MESSAGE PrintBootMessage;
    BOOT_MANAGER_PRINT_MESSAGE_IN_PLACE PrintBootMessageInPlace;
    BOOT_MANAGER_DRAW_GRAPHICS_STRING DrawGraphicsString;
    BOOT_MANAGER_UNSUPPORTED UnsupportedSlot;
    BOOT_MANAGER_HIDE_LOGO HideBootLogo;
};
static_assert(sizeof(BOOT_MANAGER_PROTOCOL) == 48);
