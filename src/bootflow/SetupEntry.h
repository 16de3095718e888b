// What happens each time setup or the boot menu is entered, and once only the first time.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

// Installed and at once uninstalled, with a null interface, to announce that setup is entered.
inline constexpr EFI_GUID SETUP_ENTERED_PROTOCOL_GUID = {
    0x71202EEE, 0x5F53, 0x40D9, {0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57}};

// The progress code of setup entry (software, boot-service driver, user setup).
constexpr UINT32 SETUP_ENTRY_PROGRESS_CODE = 0x03050007;

void PrepareSetupEntry();

// Reports a progress code to the platform's status-code protocol, when there is one.
void ReportProgressCode(UINT32 value);

// Tells other components of a momentary event: a null interface installed on a new handle and
// uninstalled at once.
void AnnounceEvent(const EFI_GUID* protocol);
