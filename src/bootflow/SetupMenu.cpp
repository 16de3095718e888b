#include "bootflow/SetupMenu.h"

#include "boot/DefaultValues.h"
#include "boot/ValueCache.h"
#include "bootflow/BootState.h"
#include "bootflow/SetupEntry.h"
#include "core/BrowserState.h"
#include "core/Globals.h"
#include "forms/RuntimeTables.h"

EFI_STATUS RefreshFormData() {
    EFI_STATUS status = BuildRuntimeTables();
    if (EFI_ERROR(status)) {
        return status;
    }
    status = LoadDefaults();
    if (EFI_ERROR(status)) {
        return status;
    }
    return BuildValueCache(&CurrentValues, DefaultValues);
}

// The pages of the menu are drawn by the forms browser, which is not part of this build yet: the
// run prepares the entry and the data, and hands the console back.
EFI_STATUS RunSetupMenu() {
    EnterSetupRequested = FALSE;
    PrepareSetupEntry();
    EFI_STATUS status = RefreshFormData();
    if (ResetRequired && ConfigJumperMode == 0) {
        RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    }
    return ReleaseBrowserState(status);
}
