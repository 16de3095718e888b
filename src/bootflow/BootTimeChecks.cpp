#include "bootflow/BootTimeChecks.h"

#include "board/BoardSettings.h"
#include "boot/Variables.h"
#include "bootflow/BootState.h"
#include "bootflow/HaltSystem.h"
#include "bootflow/KeyPoll.h"
#include "bootflow/MessageBox.h"
#include "bootflow/PasswordPrompt.h"
#include "bootflow/Passwords.h"
#include "console/Strings.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "core/Ports.h"
#include "efi/framework/ConsoleControl.h"
#include "efi/platform/WarningLog.h"
#include "forms/FormStrings.h"

BOOLEAN WarningsShown;
BOOLEAN PasswordBypass;

namespace {

// The platform's variables, all under the board's vendor GUID.
constexpr CHAR16 INTRUSION_VARIABLE_NAME[] = u"ChsisIntr";
constexpr CHAR16 JUMPER_VARIABLE_NAME[] = u"67";
constexpr CHAR16 SETUP_VARIABLE_NAME[] = u"Setup";
constexpr UINTN SETUP_VARIABLE_SIZE = 420;
constexpr UINTN SHOW_WARNINGS_OFFSET = 251;
constexpr UINT8 INTRUSION_DETECTED = 1;
constexpr UINT16 JUMPER_NORMAL = 0;
constexpr UINT16 JUMPER_CONFIGURE = 1;

constexpr UINT16 CMOS_INDEX_PORT = 0x70;
constexpr UINT16 CMOS_DATA_PORT = 0x71;

constexpr UINT32 BOOT_PASSWORD_ATTEMPTS = 3;
constexpr UINTN INTRUSION_NOTICE_WIDTH = 20;
// The warning line is built in a buffer of 256 bytes.
constexpr UINTN WARNING_LINE_CHARACTERS = 128;

// The platform writes these variables with their own sizes; one that does not fit the buffer is
// not the platform's and reads as missing.
bool ReadFixedVariable(const CHAR16* name, void* buffer, UINTN size) {
    UINT32 attributes = 0;
    return !EFI_ERROR(
        RuntimeServices->GetVariable(name, &SETUP_VARIABLE_GUID, &attributes, &size, buffer));
}

// Once the full-access password has been given, the intrusion has been seen to.
void ClearIntrusion() {
    constexpr UINT32 DELETE_ATTRIBUTES =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    RuntimeServices->SetVariable(INTRUSION_VARIABLE_NAME, &SETUP_VARIABLE_GUID, DELETE_ATTRIBUTES,
                                 0, nullptr);
}

UINT8 ReadCmos(UINT8 index) {
    PortWrite8(CMOS_INDEX_PORT, index);
    return PortRead8(CMOS_DATA_PORT);
}

// Passwords are asked for only when the jumper's state was read and is the normal position; the
// configure position is kept for the boot attempt and the end of setup.
bool JumperInNormalPosition() {
    UINT16 jumper = JUMPER_NORMAL;
    if (!ReadFixedVariable(JUMPER_VARIABLE_NAME, &jumper, sizeof(jumper))) {
        return false;
    }
    if (jumper == JUMPER_CONFIGURE) {
        ConfigJumperMode = JUMPER_CONFIGURE;
    }
    return jumper == JUMPER_NORMAL;
}

// Appends as much of the text as the line's buffer holds with its NUL.
void AppendCut(CHAR16* line, UINTN capacity, const CHAR16* text) {
    UINTN length = StrLength(line);
    for (; text != nullptr && *text != 0 && length + 1 < capacity; text++) {
        line[length++] = *text;
    }
    line[length] = 0;
}

void PrintWarnings() {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = SystemTable->ConOut;
    if (output == nullptr) {
        return;
    }
    output->SetCursorPosition(output, 0, 0);
    output->OutputString(output,
                         u"The following are warnings that were detected during this boot.\n\r");
    output->OutputString(output, u"These can be viewed in setup on the Event Log Page.\n\r");
    CHAR16 line[WARNING_LINE_CHARACTERS] = {};
    CHAR16* warning = GetFormString(DriverStringsHandle, BOOT_WARNING_TOKEN);
    AppendCut(line, WARNING_LINE_CHARACTERS, u"WARNING : ");
    AppendCut(line, WARNING_LINE_CHARACTERS, warning);
    AppendCut(line, WARNING_LINE_CHARACTERS, u" \n\r\n\r");
    FreeAndClear(&warning);
    output->OutputString(output, line);
}

// Prompts until full access is given, or a user password where that is enough; after a user
// password that is not enough, the intrusion notice says why it is asked again. The attempts are
// counted across the prompts, and failure halts.
void AskBootPassword(BOOLEAN userPasswordEnough) {
    UINT32 attempts = BOOT_PASSWORD_ATTEMPTS;
    for (;;) {
        UINT32 level = PasswordPrompt(0, &attempts, nullptr);
        if (level == ACCESS_NONE) {
            HaltSystem();
        }
        if (level == ACCESS_FULL) {
            ClearIntrusion();
            return;
        }
        if (userPasswordEnough) {
            return;
        }
        UINTN column = 0;
        UINTN row = 0;
        ShowMessageBox(PASSWORD_BOX_TITLE_TOKEN, INTRUSION_NOTICE_WIDTH, &column, &row);
        ShowMessageField(INTRUSION_NOTICE_WIDTH, PASSWORD_NOTICE_TOKEN, column, row, TRUE);
    }
}

} // namespace

BOOLEAN ShowBootWarnings() {
    UINT8 setup[SETUP_VARIABLE_SIZE] = {};
    UINT8 show = 1;
    if (ReadFixedVariable(SETUP_VARIABLE_NAME, setup, sizeof(setup))) {
        show = setup[SHOW_WARNINGS_OFFSET];
    }
    WARNING_LOG_PROTOCOL* log = nullptr;
    EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
    if (EFI_ERROR(BootServices->LocateProtocol(&WARNING_LOG_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&log))) ||
        EFI_ERROR(BootServices->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&control))) ||
        show != 1) {
        return FALSE;
    }
    BOOLEAN logged = FALSE;
    if (EFI_ERROR(log->IsWarningLogged(log, BOOT_WARNING_CODE, &logged)) || !logged) {
        return FALSE;
    }
    WarningsShown = TRUE;
    control->SetMode(control, EfiConsoleControlScreenText);
    PrintWarnings();
    return TRUE;
}

void WaitForEnter() {
    if (SystemTable->ConIn == nullptr) {
        return;
    }
    if (SystemTable->ConOut != nullptr) {
        SystemTable->ConOut->OutputString(SystemTable->ConOut, u"Press <Enter> to Continue.\n\r");
    }
    EFI_INPUT_KEY key = {};
    do {
        if (EFI_ERROR(PollForKey(&key, nullptr))) {
            return;
        }
    } while (key.ScanCode != SCAN_NULL || key.UnicodeChar != CHARACTER_CARRIAGE_RETURN);
}

BOOLEAN RunBootTimeChecks() {
    UINT8 intrusionState = 0;
    BOOLEAN intrusion =
        ReadFixedVariable(INTRUSION_VARIABLE_NAME, &intrusionState, sizeof(intrusionState)) &&
        intrusionState == INTRUSION_DETECTED;
    BOOLEAN result = FALSE;
    if (ShowBootWarnings()) {
        result = TRUE;
        WaitForEnter();
    }
    UINT8 firstMarker = ReadCmos(PASSWORD_BYPASS_CMOS_FIRST);
    UINT8 secondMarker = ReadCmos(PASSWORD_BYPASS_CMOS_SECOND);
    PasswordBypass =
        firstMarker == BOARD_PASSWORD_BYPASS_MARKER && secondMarker == BOARD_PASSWORD_BYPASS_MARKER;
    if (!JumperInNormalPosition()) {
        return result;
    }
    UINT32 installed = PasswordBypass ? 0 : InstalledPasswords();
    if ((installed & PASSWORD_USER) != 0) {
        AskBootPassword(!intrusion);
        return TRUE;
    }
    if ((installed & PASSWORD_ADMIN) != 0 && intrusion) {
        AskBootPassword(FALSE);
        return TRUE;
    }
    return result;
}
