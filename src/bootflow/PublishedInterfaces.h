// The two interfaces the driver publishes on one handle at load time: its own boot-manager
// interface and the Framework forms-browser interface.
#pragma once

#include "efi/framework/FormBrowser.h"
#include "efi/framework/Hii.h"
#include "efi/platform/BootManagerProtocol.h"

extern BOOT_MANAGER_PROTOCOL BootManagerInterface;
extern EFI_FORM_BROWSER_PROTOCOL FormBrowserInterface;

EFI_STATUS InstallPublishedInterfaces();
EFI_STATUS UninstallPublishedInterfaces();

EFI_STATUS EFIAPI PrintBootMessage(const CHAR16* message);
EFI_STATUS EFIAPI PrintBootMessageInPlace(const CHAR16* message, UINT64 mode);
EFI_STATUS EFIAPI UnsupportedSlot();

// The Framework forms-browser interface's two slots.
EFI_STATUS EFIAPI SendForm(EFI_FORM_BROWSER_PROTOCOL* This, BOOLEAN useDatabase,
                           EFI_HII_HANDLE* handles, UINTN handleCount, EFI_IFR_PACKET* packet,
                           EFI_HANDLE callbackHandle, UINT8* variableOverride,
                           EFI_SCREEN_DESCRIPTOR* screen, BOOLEAN* resetRequired);
// A box of lines that waits for one key (hot-key mode) or for typed letters and digits ended by
// Enter, copied to the string buffer; Escape leaves the buffer as it was.
EFI_STATUS EFIAPI CreatePopUp(UINTN lineCount, BOOLEAN hotKey, UINTN maximumSize,
                              CHAR16* stringBuffer, EFI_INPUT_KEY* key, const CHAR16* firstLine,
                              ...);

// The text of a token of the driver's own string package as a boot-time message line.
void PrintDriverStringMessage(STRING_REF token);
