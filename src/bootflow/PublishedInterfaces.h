// The two interfaces the driver publishes on one handle at load time: its own boot-manager
// interface and the Framework forms-browser interface.
#pragma once

#include "efi/framework/Hii.h"
#include "efi/platform/BootManagerProtocol.h"

extern BOOT_MANAGER_PROTOCOL BootManagerInterface;

EFI_STATUS InstallPublishedInterfaces();
EFI_STATUS UninstallPublishedInterfaces();

EFI_STATUS EFIAPI PrintBootMessage(const CHAR16* message);
EFI_STATUS EFIAPI PrintBootMessageInPlace(const CHAR16* message, UINT64 mode);
EFI_STATUS EFIAPI UnsupportedSlot();

// The text of a token of the driver's own string package as a boot-time message line.
void PrintDriverStringMessage(STRING_REF token);
