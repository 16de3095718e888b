/*
 * Brings up what the user sees during boot, in two stages. The first takes over console control,
 * prints a message and chooses between the logo and a text screen, depending on serial redirection
 * and on which consoles have arrived. The second runs the boot warnings, repairs the screen after
 * them, starts the hot-key poll and draws the setup prompt. It relies on ConsoleControl and
 * LogoShown, which the first stage sets, so the order is fixed; RunBootScreensIfNotYet keeps it.
 */
#include "bootflow/BootScreens.h"

#include "boot/LanguageTable.h"
#include "boot/Variables.h"
#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "bootflow/Passwords.h"
#include "bootflow/PublishedInterfaces.h"
#include "console/ScreenBuffer.h"
#include "console/TimerEvents.h"
#include "core/Globals.h"
#include "core/HobList.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"
#include "forms/SetupData.h"
#include "logo/GraphicsString.h"
#include "logo/ImagePlacement.h"
#include "logo/LogoDisplay.h"

BOOLEAN SecondBootScreenRun;
// Number of suspensions still open; the timer keeps firing meanwhile, but its ticks do nothing
// until this is back to 0.
UINT32 HotKeyPollSuspensions;

namespace {

constexpr STRING_REF FIRST_MESSAGE_TOKEN = 3;
constexpr STRING_REF SETUP_PROMPT_TOKENS[] = {5, 6, 7};
// UEFI timers count in units of 100 ns, so this is half a second.
constexpr UINT64 HOT_KEY_POLL_PERIOD = 5000000;
constexpr UINTN SETUP_PROMPT_OFFSET = 205;
constexpr UINT64 PROMPT_INDENT = 64;
constexpr UINT64 PROMPT_LINE_HEIGHT = 16;

constexpr EFI_GUID BOOT_SCREENS_UP_GUID = {
    0xF42F3752, 0x012E, 0x4812, {0x99, 0xE6, 0x49, 0xF9, 0x43, 0x04, 0x84, 0x54}};
constexpr EFI_GUID MANUFACTURING_HOB_GUID = {
    0xC64BCA8A, 0xE7AE, 0x424E, {0xA1, 0x67, 0x19, 0xA0, 0xC0, 0x6C, 0xCC, 0xE2}};
// Compared with its terminating null, 22 bytes in all, so a longer string that merely begins this
// way does not match.
constexpr CHAR16 MANUFACTURING_MARKER[] = u"MfgDefault";
// The platform's record starts with 16 bytes of its own before the marker.
constexpr UINTN MANUFACTURING_MARKER_OFFSET = sizeof(EFI_HOB_GUID_TYPE) + 16;

// True only when every bit of the mask has arrived, not just one of them.
bool Arrived(UINT32 bits) {
    return (ConsoleArrivedBits & bits) == bits;
}

bool TextScreenWanted() {
    return Arrived(CONSOLE_BIT_TEXT_INPUT) && (!LogoShown || !Arrived(CONSOLE_BIT_GRAPHICS_OUTPUT));
}

bool ManufacturingHobPresent() {
    EFI_HOB_GUID_TYPE* hob = FindGuidHob(&MANUFACTURING_HOB_GUID);
    // The marker starts at byte 40 (a 24-byte GUID HOB header plus 16) and takes 22 bytes, so a
    // HOB shorter than 62 bytes is rejected before it is read.
    if (hob == nullptr || !RangeFits(MANUFACTURING_MARKER_OFFSET, sizeof(MANUFACTURING_MARKER),
                                     hob->Header.HobLength)) {
        return false;
    }
    const UINT8* marker = reinterpret_cast<const UINT8*>(hob) + MANUFACTURING_MARKER_OFFSET;
    return CompareBytes(marker, MANUFACTURING_MARKER, sizeof(MANUFACTURING_MARKER)) == 0;
}

void ShowLogoAndManufacturingNotice() {
    if (LogoShown) {
        ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenGraphics);
        ShowLogoHook();
    }
    // This check does not depend on the logo: with serial redirection on, the mode is still set
    // and the notice drawn.
    if (!ManufacturingHobPresent()) {
        return;
    }
    ManufacturingMode = TRUE;
    (void)DrawGraphicsString(u"SYSTEM in Manufacturing Mode", 350, 330,
                             EfiBadgingDisplayAttributeCustomized, LOGO_TEXT_FOREGROUND,
                             LOGO_TEXT_BACKGROUND);
}

} // namespace

EFI_STATUS RunFirstBootScreen() {
    VOID* control = ConsoleArrivalRecords[CONSOLE_RECORD_CONSOLE_CONTROL].Interface;
    // Leaves ConsoleControl null, so RunBootScreensIfNotYet can try again once the protocol has
    // arrived.
    if (!Arrived(CONSOLE_BIT_CONSOLE_CONTROL) || control == nullptr) {
        return EFI_NOT_READY;
    }
    ConsoleControl = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(control);
    BuildLanguageTable();
    SelectTextMode();
    PrintDriverStringMessage(FIRST_MESSAGE_TOKEN);
    SerialRedirectionEnabled = ReadSerialRedirection();
    // Says that the logo is wanted, even if no graphics output has arrived yet; that is why other
    // tests pair it with the graphics bit.
    LogoShown = !SerialRedirectionEnabled;
    if (Arrived(CONSOLE_BIT_GRAPHICS_OUTPUT)) {
        ShowLogoAndManufacturingNotice();
    }
    if (TextScreenWanted()) {
        RestoreTextScreen();
    }
    return EFI_SUCCESS;
}

namespace {

// Null pixels mean that nothing was saved, whatever the sizes say. RunSecondBootScreen frees the
// buffer.
struct SavedScreen {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels;
    UINTN width;
    UINTN height;
};

// The logo is kept while the checks may draw text screens over it; a machine short of memory
// goes without, and the logo is then not put back.
SavedScreen SaveLogoScreen() {
    SavedScreen saved = {};
    ScreenSize screen = {};
    UINTN pixels = 0;
    UINTN bytes = 0;
    if (!Arrived(CONSOLE_BIT_GRAPHICS_OUTPUT) || !LogoShown ||
        EFI_ERROR(ReadScreenSize(GraphicsOutput, &screen))) {
        return {};
    }
    saved.width = screen.width;
    saved.height = screen.height;
    // A 1920 by 1080 screen needs 2,073,600 pixels of 4 bytes, 8,294,400 bytes; sizes that
    // overflow save nothing.
    if (!CheckedMultiply(saved.width, saved.height, &pixels) ||
        !CheckedMultiply(pixels, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &bytes)) {
        return {};
    }
    saved.pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(bytes));
    // A failed allocation skips the copy, and a failed copy drops the buffer, so PutLogoScreenBack
    // never draws unfilled pixels.
    if (saved.pixels == nullptr ||
        EFI_ERROR(GraphicsOutput->Blt(GraphicsOutput, saved.pixels, EfiBltVideoToBltBuffer, 0, 0, 0,
                                      0, saved.width, saved.height, 0))) {
        FreeAndClear(&saved.pixels);
    }
    return saved;
}

void PutLogoScreenBack(const SavedScreen& saved) {
    if (saved.pixels == nullptr) {
        return;
    }
    // The warnings may have left the console in text mode, so graphics mode is set before the
    // pixels are drawn.
    ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenGraphics);
    GraphicsOutput->Blt(GraphicsOutput, saved.pixels, EfiBltBufferToVideo, 0, 0, 0, 0, saved.width,
                        saved.height, 0);
}

// Keys typed into another driver's form or pop-up are its answers, not hot keys.
VOID EFIAPI PollHotKeysOnTimer(EFI_EVENT event, VOID*) {
    if (HotKeyPollSuspensions != 0) {
        return;
    }
    PollHotKeysHook(event, nullptr);
}

void AnnounceBootScreensUp() {
    // A null handle asks the firmware for a new one. The interface is null as well: the presence
    // of the GUID is the whole message.
    EFI_HANDLE handle = nullptr;
    BootServices->InstallProtocolInterface(&handle, &BOOT_SCREENS_UP_GUID, EFI_NATIVE_INTERFACE,
                                           nullptr);
}

void DrawPromptLine(STRING_REF token, UINT64 x, UINT64 y) {
    CHAR16* text = GetFormString(DriverStringsHandle, token);
    if (text != nullptr) {
        (void)DrawGraphicsString(text, x, y, EfiBadgingDisplayAttributeCustomized,
                                 LOGO_TEXT_FOREGROUND, LOGO_TEXT_BACKGROUND);
    }
    FreeAndClear(&text);
}

// A holder of the user password without setup rights is not invited into setup; one without the
// widest rights is not shown the other hot keys either.
void DrawSetupPrompt() {
    // SetupPromptEnabled stands last because it reads a variable, which is spared when an earlier
    // test already rules the prompt out.
    if (!LogoShown || !Arrived(CONSOLE_BIT_GRAPHICS_OUTPUT) ||
        (AccessLevel == ACCESS_USER && UserAccessLevel == 0) || !SetupPromptEnabled()) {
        return;
    }
    // With X1 at 100 and Y1 at 400 the lines start at x 164 and at y 400, 416 and 432. A user with
    // UserAccessLevel 1 gets just the first, one with 3 gets all three.
    UINT64 x = TextLocations.X1 + PROMPT_INDENT;
    UINT64 y = TextLocations.Y1;
    DrawPromptLine(SETUP_PROMPT_TOKENS[0], x, y);
    if (AccessLevel == ACCESS_USER && UserAccessLevel != 3) {
        return;
    }
    DrawPromptLine(SETUP_PROMPT_TOKENS[1], x, y + PROMPT_LINE_HEIGHT);
    DrawPromptLine(SETUP_PROMPT_TOKENS[2], x, y + 2 * PROMPT_LINE_HEIGHT);
}

} // namespace

void RunSecondBootScreen() {
    // Set before the warnings run, so code called from them already sees it as true.
    SecondBootScreenRun = TRUE;
    SavedScreen saved = SaveLogoScreen();
    if (BootWarningsHook()) {
        PutLogoScreenBack(saved);
        // Pixels are saved only with the logo on and graphics present, the very case in which no
        // text screen is wanted. Unless the hook changes that state, one of the two restores at
        // most draws.
        if (TextScreenWanted()) {
            InvalidateShownScreen();
            RestoreTextScreen();
        }
    }
    FreeAndClear(&saved.pixels);
    // A text output that comes after the boot manager took over brings this screen up late; a
    // poll started then would read keys away from the boot menu and setup.
    if (!HotKeyTimerRetired) {
        (void)StartTimerEvent(&HotKeyTimer, PollHotKeysOnTimer, nullptr, TimerPeriodic,
                              HOT_KEY_POLL_PERIOD, TPL_CALLBACK);
    }
    AnnounceBootScreensUp();
    DrawSetupPrompt();
}

// Calls nest: each one needs its own ResumeHotKeyPoll before polling goes on.
void SuspendHotKeyPoll() {
    HotKeyPollSuspensions++;
}

void ResumeHotKeyPoll() {
    // A surplus resume is ignored; at 0 the unsigned count would wrap to 0xFFFFFFFF and silence
    // the hot keys.
    if (HotKeyPollSuspensions != 0) {
        HotKeyPollSuspensions--;
    }
}

void RunBootScreensIfNotYet() {
    // RunFirstBootScreen sets ConsoleControl once it can go ahead, so a non-null pointer means the
    // screens were already started.
    if (ConsoleControl != nullptr) {
        return;
    }
    if (!EFI_ERROR(RunFirstBootScreen())) {
        RunSecondBootScreen();
    }
}

BOOLEAN ReadSerialRedirection() {
    UINTN size = 0;
    UINT8* value = ReadVariable(u"EnableSOL", &EFI_GLOBAL_VARIABLE, nullptr, &size);
    // A missing or empty variable counts as redirection off, which lets the logo show.
    BOOLEAN enabled = value != nullptr && size >= 1 && value[0] != 0;
    FreeAndClear(&value);
    return enabled;
}

// No prompt on resume from S4. Otherwise a missing variable turns the prompt on, while a 100-byte
// one turns it off; from 206 bytes up, the option byte must be exactly 1.
BOOLEAN SetupPromptEnabled() {
    if (HobBootMode() == BOOT_ON_S4_RESUME) {
        return FALSE;
    }
    UINTN size = 0;
    UINT8* setup = ReadTableVariable(VARIABLE_NUMBER_SETUP, &size);
    // A setup variable too short to hold the option reads as zeros, as the option turned off.
    BOOLEAN enabled = setup == nullptr || size == 0 ||
                      (size > SETUP_PROMPT_OFFSET && setup[SETUP_PROMPT_OFFSET] == 1);
    FreeAndClear(&setup);
    return enabled;
}
