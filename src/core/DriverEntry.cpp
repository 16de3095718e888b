#include "core/DriverEntry.h"

#include "boot/ValueCache.h"
#include "bootflow/ConsoleArrival.h"
#include "bootflow/PublishedInterfaces.h"
#include "console/ScreenBuffer.h"
#include "core/BrowserState.h"
#include "core/DriverStrings.h"
#include "core/FreeformSection.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"
#include "forms/SetupData.h"

namespace {

// Reads the setup data and indexes it. A blob that does not fit its section is refused by the
// index; the driver then runs on without setup pages, so that the board still boots.
EFI_STATUS LoadSetupData(BOOLEAN* blobAccepted) {
    UINT8* section = nullptr;
    UINTN sectionSize = 0;
    EFI_STATUS status = ReadOwnFreeformSection(ImageHandle, &SETUP_DATA_SECTION_GUID,
                                               reinterpret_cast<VOID**>(&section), &sectionSize);
    if (EFI_ERROR(status)) {
        return status;
    }
    // The section buffer stays allocated for the life of the driver; the index points into it.
    SetupDataBlob = section + SECTION_SUBTYPE_GUID_SIZE;
    *blobAccepted =
        !EFI_ERROR(IndexSetupData(SetupDataBlob, sectionSize - SECTION_SUBTYPE_GUID_SIZE));
    if (!*blobAccepted) {
        SetupDataBlob = nullptr;
        FreeAndClear(&section);
    }
    return EFI_SUCCESS;
}

} // namespace

extern "C" EFI_STATUS EFIAPI DriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    SetServiceGlobals(imageHandle, systemTable);
    // Without its own strings the driver still runs; its texts are then empty.
    (void)RegisterDriverStrings(ImageHandle, &DriverStringsHandle);
    EFI_STATUS status = BindHii();
    if (EFI_ERROR(status)) {
        return status;
    }
    (void)InitScreenBuffer(EFI_WHITE);
    BOOLEAN blobAccepted = FALSE;
    status = LoadSetupData(&blobAccepted);
    if (EFI_ERROR(status)) {
        return ReleaseBrowserState(status);
    }
    if (blobAccepted) {
        status = BuildValueCache(&CurrentValues, nullptr);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    DriverLoadedHook();
    status = InstallPublishedInterfaces();
    if (EFI_ERROR(status)) {
        return status;
    }
    status = RegisterConsoleNotifications();
    if (EFI_ERROR(status)) {
        (void)UninstallPublishedInterfaces();
    }
    return status;
}
