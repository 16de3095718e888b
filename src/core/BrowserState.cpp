/*
 * Drops the cached values and the setup data, then resets and clears the console and shows its
 * cursor, skipping the console steps when there is none.
 */
#include "core/BrowserState.h"

#include "boot/ValueCache.h"
#include "core/Globals.h"
#include "forms/SetupData.h"

EFI_STATUS ReleaseBrowserState(EFI_STATUS status) {
    ReleaseValueCache(&CurrentValues);
    ResetSetupData();
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = SystemTable->ConOut;
    if (console != nullptr) {
        console->Reset(console, FALSE);
        console->ClearScreen(console);
        console->EnableCursor(console, TRUE);
    }
    return status;
}
