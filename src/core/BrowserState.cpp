#include "core/BrowserState.h"

#include "boot/ValueCache.h"
#include "core/Globals.h"
#include "forms/Application.h"
#include "forms/GeneratedLists.h"
#include "forms/InputSource.h"
#include "forms/SetupData.h"

EFI_STATUS ReleaseBrowserState(EFI_STATUS status) {
    if (TheApplication != nullptr) {
        TheApplication->object.table->Destroy(&TheApplication->object, TRUE);
        TheApplication = nullptr;
        // The input source went with the application.
        TheInputSource = nullptr;
    }
    // The generated list items' copies, now that no control points at them.
    ReleaseGeneratedLists();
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
