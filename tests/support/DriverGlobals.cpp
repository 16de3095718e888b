/*
 * Puts the driver's global variables back to fixed starting values, so that state left by one test
 * cannot reach the next. ResetDriverGlobals clears the service pointers first and then runs three
 * helpers, for the boot flow, the console and the forms. Pointers are overwritten without freeing
 * what they point at. A driver global that tests can change needs a line here too, or its last
 * value carries over.
 */
#include "tests/support/DriverGlobals.h"

#include "boot/BootOptionList.h"
#include "boot/DefaultValues.h"
#include "boot/LanguageTable.h"
#include "boot/LegacyDevices.h"
#include "boot/ValueCache.h"
#include "bootflow/BootFlow.h"
#include "bootflow/BootScreens.h"
#include "bootflow/BootState.h"
#include "bootflow/BootTimeChecks.h"
#include "bootflow/ConsoleArrival.h"
#include "console/MessageArea.h"
#include "console/ScreenBuffer.h"
#include "core/ColorScheme.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "forms/Application.h"
#include "forms/BrowserRequest.h"
#include "forms/FormPackageList.h"
#include "forms/InputSource.h"
#include "forms/ListBuffers.h"
#include "forms/PageLayout.h"
#include "forms/FormStrings.h"
#include "forms/IfrPages.h"
#include "forms/InternedStrings.h"
#include "forms/SetupData.h"
#include "forms/TableBuilder.h"
#include "logo/LogoDisplay.h"

#include <cstring>

namespace {

// Kept apart from ColorScheme, which a test may change, so that there is an untouched copy to
// restore from.
constexpr UINT8 INITIAL_COLOR_SCHEME[COLOR_SCHEME_SIZE] = {
    0x70, 0x0F, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01, 0x70, 0x0F, 0x01, 0x70, 0x0F, 0x07, 0x10};

void ResetBootState() {
    EnterSetupRequested = FALSE;
    StartPageIndex = 0;
    RequestedFlow = 0;
    ForcedSetupFlow = FALSE;
    // The one flag in this function that starts TRUE; clearing it with the others would give a
    // different starting state.
    BootScreenActive = TRUE;
    AccessLevel = 0;
    UserAccessLevel = 0;
    ConfigJumperMode = 0;
    ResetRequired = FALSE;
    std::memset(ConsoleArrivalRecords, 0, sizeof(ConsoleArrivalRecords));
    ConsoleArrivedBits = 0;
    GraphicsOutput = nullptr;
    ConsoleControl = nullptr;
    LogoShown = FALSE;
    TextLocations = {};
    ManufacturingMode = FALSE;
    SecondBootScreenRun = FALSE;
    HotKeyPollSuspensions = 0;
    // Only dropped, not closed: BootServices is already null when this runs.
    HotKeyTimer = nullptr;
    HotKeyTimerRetired = FALSE;
    SetupEntryPrepared = FALSE;
    SerialRedirectionEnabled = FALSE;
    WarningsShown = FALSE;
    PasswordBypass = FALSE;
    UpdateRequestHandle = nullptr;
}

void ResetConsole() {
    LiveScreen = nullptr;
    ShownScreen = nullptr;
    // The screen size starts at 31 by 100 although ResetForms picks the 80-column frame layout;
    // the two are set independently.
    ScreenRows = 31;
    ScreenColumns = 100;
    MessageAreaTop = 0;
    MessageAreaNextRow = 0;
    MessageAreaShown = 0;
    std::memcpy(ColorScheme, INITIAL_COLOR_SCHEME, sizeof(ColorScheme));
    HookLookupState = {};
}

void ResetForms() {
    // Indexing nothing refuses the blob and clears every table reference.
    (void)IndexSetupData(nullptr, 0);
    HiiProtocol = nullptr;
    ForgetInternedStrings();
    CurrentValues = nullptr;
    DefaultValues = nullptr;
    std::memset(StartupLanguage, 0, sizeof(StartupLanguage));
    FormPackageList = nullptr;
    FormPackageCount = 0;
    FormPackageHandles = nullptr;
    // Pointer and count are cleared together, since a leftover count would describe entries behind
    // a null pointer.
    BootOptions = nullptr;
    BootOptionCount = 0;
    CurrentLegacyGroup = nullptr;
    LegacyBios = nullptr;
    LanguageTable = nullptr;
    LanguageCount = 0;
    TheApplication = nullptr;
    TheInputSource = nullptr;
    ForgetListBuffers();
    // The layout only ever switches to 100 columns; each run starts from 80.
    FrameLayoutTable = FrameLayout80;
    ValueColumnOffset = 14;
    // The host pool goes away with each firmware, so the building state is forgotten, not freed.
    TableBuilder = {};
    IfrBuild = {};
    VarStoreMap = nullptr;
    FormMap = nullptr;
    FormMapCapacity = 0;
    BrowserRequest = {};
}

} // namespace

// Call this before the service globals are pointed at a new firmware, because it sets them to
// null.
void ResetDriverGlobals() {
    ImageHandle = nullptr;
    SystemTable = nullptr;
    BootServices = nullptr;
    RuntimeServices = nullptr;
    DriverStringsHandle = 0;
    SetupDataBlob = nullptr;
    ResetBootState();
    ResetConsole();
    ResetForms();
}
