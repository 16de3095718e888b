// What the forms-browser interface's SendForm leaves for the forms engine while the menu runs:
// the caller's HII handles and the caller's variable override. All null or 0 outside SendForm.
#pragma once

#include "efi/framework/Hii.h"

struct BrowserRequestRecord {
    // The handles whose form sets the run-time tables are built from.
    EFI_HII_HANDLE* handles;
    UINTN handleCount;
    // Kept for the caller; no part of the browser reads it.
    UINT8* variableOverride;
};

extern BrowserRequestRecord BrowserRequest;

void SetBrowserRequest(EFI_HII_HANDLE* handles, UINTN handleCount, UINT8* variableOverride);
void ClearBrowserRequest();
