#include "bootflow/PostCodeDisplay.h"

#include "boot/Variables.h"
#include "bootflow/BootScreens.h"
#include "core/Globals.h"
#include "core/HobList.h"
#include "core/Memory.h"
#include "core/Ports.h"
#include "efi/framework/ConsoleControl.h"
#include "efi/framework/DataHub.h"
#include "logo/GraphicsString.h"
#include "logo/LogoDisplay.h"

namespace {

constexpr UINT16 POST_CODE_PORT = 0x80;
constexpr UINTN POST_CODE_OPTION_OFFSET = 205;
constexpr CHAR16 HEX_DIGITS[] = u"0123456789ABCDEF";

// The option is the setup prompt's, and is read as the prompt reads it: a "Setup" too short to
// hold it reads as zeros, the option turned off; only an unreadable one leaves the display on.
bool DisplayTurnedOffInSetup() {
    UINTN size = 0;
    UINT8* setup = ReadVariable(u"Setup", &SETUP_VARIABLE_GUID, nullptr, &size);
    bool off = setup != nullptr && size != 0 &&
               (size <= POST_CODE_OPTION_OFFSET || setup[POST_CODE_OPTION_OFFSET] == 0);
    FreeAndClear(&setup);
    return off;
}

// Text mode and a failed query both return false, so `known` tells them apart; it turns true only
// after GetMode succeeds.
bool ConsoleInGraphicsMode(bool* known) {
    EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
    *known = false;
    if (EFI_ERROR(BootServices->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&control)))) {
        return false;
    }
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
    if (EFI_ERROR(control->GetMode(control, &mode, nullptr, nullptr))) {
        return false;
    }
    *known = true;
    return mode == EfiConsoleControlScreenGraphics;
}

// The logo display keeps the positions for the screen in use in "StrLoc"; a missing or short one
// leaves the last positions read.
void ReadTextLocations() {
    UINTN size = 0;
    UINT8* stored =
        ReadVariable(TEXT_LOCATIONS_VARIABLE_NAME, &SETUP_VARIABLE_GUID, nullptr, &size);
    // A longer variable is accepted too, and just its first sizeof(TextLocations) bytes are used.
    if (stored != nullptr && size >= sizeof(TextLocations)) {
        CopyBytes(&TextLocations, stored, sizeof(TextLocations));
    }
    FreeAndClear(&stored);
}

} // namespace

// Having no reason or no way to listen is not an error here. Failures to create the event or to
// register it are returned.
EFI_STATUS RegisterPostCodeDisplay() {
    if (DisplayTurnedOffInSetup() || HobBootMode() == BOOT_ON_S4_RESUME) {
        return EFI_SUCCESS;
    }
    EFI_DATA_HUB_PROTOCOL* dataHub = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&EFI_DATA_HUB_PROTOCOL_GUID, nullptr,
                                                     reinterpret_cast<VOID**>(&dataHub));
    if (EFI_ERROR(status)) {
        return EFI_SUCCESS;
    }
    EFI_EVENT event = nullptr;
    // The event must exist before the hub can be given it. Its notification runs OnProgressCode at
    // TPL_CALLBACK.
    status =
        BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnProgressCode, nullptr, &event);
    if (EFI_ERROR(status)) {
        return status;
    }
    return dataHub->RegisterFilterDriver(dataHub, event, TPL_APPLICATION,
                                         EFI_DATA_RECORD_CLASS_PROGRESS_CODE, nullptr);
}

VOID EFIAPI OnProgressCode(EFI_EVENT event, VOID*) {
    // A code may come before there is a console; the listener stays and tries again at the next
    // one.
    if (SystemTable->ConOut == nullptr) {
        return;
    }
    bool known = false;
    bool graphics = ConsoleInGraphicsMode(&known);
    // An unknown mode skips this code only, unlike serial redirection below, which closes the
    // event.
    if (!known) {
        return;
    }
    // Redirected consoles cannot show the logo, so the listener goes for good.
    if (ReadSerialRedirection()) {
        BootServices->CloseEvent(event);
        return;
    }
    CHAR16 digits[3];
    FormatPostCode(PortRead8(POST_CODE_PORT), digits);
    // Read again for each code, so a position stored since the last one takes effect.
    ReadTextLocations();
    // In text mode the digits are dropped, but the listener stays for a later switch to graphics.
    if (graphics) {
        (void)DrawGraphicsString(digits, TextLocations.X2, TextLocations.Y2,
                                 EfiBadgingDisplayAttributeCustomized, LOGO_TEXT_FOREGROUND,
                                 LOGO_TEXT_BACKGROUND);
    }
}

void FormatPostCode(UINT8 code, CHAR16 digits[3]) {
    // Code 0x0A gives " A", 0x00 gives " 0" and 0xB2 gives "B2", so the text is two characters
    // wide in each case.
    UINT8 high = code >> 4;
    digits[0] = high == 0 ? u' ' : HEX_DIGITS[high];
    digits[1] = HEX_DIGITS[code & 0x0F];
    digits[2] = 0;
}
