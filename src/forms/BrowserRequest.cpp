/*
 * Keeps one global record of the caller's pointers without copying what they point to; clearing it
 * stores nulls and 0.
 */
#include "forms/BrowserRequest.h"

BrowserRequestRecord BrowserRequest;

void SetBrowserRequest(EFI_HII_HANDLE* handles, UINTN handleCount, UINT8* variableOverride) {
    BrowserRequest.handles = handles;
    BrowserRequest.handleCount = handleCount;
    BrowserRequest.variableOverride = variableOverride;
}

void ClearBrowserRequest() {
    SetBrowserRequest(nullptr, 0, nullptr);
}
