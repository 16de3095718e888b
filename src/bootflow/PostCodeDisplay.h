// The last power-on self-test code, shown as two hexadecimal digits on the logo at the place the
// logo display reserves for it, redrawn on each progress code the platform reports through the
// data hub. Serial redirection and S4 resume turn it off.
#pragma once

#include "efi/BootServices.h"

// Registered on DriverLoadedHook: listens for progress-code records unless the setup option or
// the boot mode turns the display off, or there is no data hub.
EFI_STATUS RegisterPostCodeDisplay();

VOID EFIAPI OnProgressCode(EFI_EVENT event, VOID* context);

// The code as two upper-case hexadecimal digits, a space in place of a leading zero digit.
void FormatPostCode(UINT8 code, CHAR16 digits[3]);
