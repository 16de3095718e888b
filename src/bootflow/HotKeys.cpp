#include "bootflow/HotKeys.h"

#include "bootflow/BootFlow.h"
#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "bootflow/Passwords.h"
#include "bootflow/PublishedInterfaces.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "logo/LogoDisplay.h"

namespace {

constexpr STRING_REF SETUP_REQUESTED_TOKEN = 8;
constexpr CHAR16 TAB_CHARACTER = 9;

// A holder of the user password may use the hot keys only as far as its access byte allows; with
// no user password, or with full access, every key works.
bool KeysUnrestricted() {
    return AccessLevel == ACCESS_FULL || (InstalledPasswords() & PASSWORD_USER) == 0;
}

void HandleHotKey(const EFI_INPUT_KEY& key) {
    // Of the keys with a character only tab counts: it takes the logo down.
    if (key.UnicodeChar != 0) {
        if (key.UnicodeChar == TAB_CHARACTER && key.ScanCode == SCAN_NULL && LogoShown) {
            LogoShown = FALSE;
            RestoreTextScreen();
        }
        return;
    }
    switch (key.ScanCode) {
    case SCAN_F2:
        if (SetupHotKeyAllowed()) {
            RequestSetup();
        }
        break;
    case SCAN_F10:
        if (KeysUnrestricted() || UserAccessLevel == 3) {
            RequestedFlow = BOOT_FLOW_BOOT_MENU;
        }
        break;
    case SCAN_F12:
        if (KeysUnrestricted() || UserAccessLevel == 3) {
            RequestedFlow = BOOT_FLOW_NETWORK_BOOT;
        }
        break;
    case SCAN_F7:
        RequestedFlow = BOOT_FLOW_UPDATE_REQUEST;
        break;
    default:
        break;
    }
}

} // namespace

EFI_STATUS PollHotKeys(VOID* event, VOID* context) {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = SystemTable->ConIn;
    while (input != nullptr) {
        EFI_INPUT_KEY key = {};
        if (EFI_ERROR(input->ReadKeyStroke(input, &key))) {
            break;
        }
        HandleHotKey(key);
    }
    return EFI_SUCCESS;
}

bool SetupHotKeyAllowed() {
    return KeysUnrestricted() || UserAccessLevel != 0;
}

void RequestSetup() {
    if (EnterSetupRequested) {
        return;
    }
    EnterSetupRequested = TRUE;
    if (SerialRedirectionEnabled && SystemTable->ConOut != nullptr) {
        SystemTable->ConOut->ClearScreen(SystemTable->ConOut);
    }
    PrintDriverStringMessage(SETUP_REQUESTED_TOKEN);
}
