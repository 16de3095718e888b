#include "bootflow/PasswordPrompt.h"

#include "bootflow/BootState.h"
#include "bootflow/BootTimeChecks.h"
#include "bootflow/HaltSystem.h"
#include "bootflow/KeyPoll.h"
#include "bootflow/MessageBox.h"
#include "bootflow/Passwords.h"
#include "bootflow/SetupEntry.h"
#include "console/ScreenBuffer.h"
#include "console/TextDrawing.h"
#include "console/TimerEvents.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "ui/Drawing.h"

namespace {

constexpr UINT8 PASSWORD_FIELD_ATTRIBUTE = 0x71;
constexpr UINT8 CLEARED_SCREEN_ATTRIBUTE = 0x07;
constexpr UINT64 TIMER_UNITS_PER_SECOND = 10000000;
constexpr UINT32 SETUP_ENTRY_ATTEMPTS = 3;

constexpr CHAR16 CHARACTER_BACKSPACE = 8;

// A level is masked with the installed-password bits, which match the levels they give.
static_assert(ACCESS_USER == PASSWORD_USER && ACCESS_FULL == PASSWORD_ADMIN);

enum PasswordKey { PASSWORD_KEY_EDITED, PASSWORD_KEY_ENTERED, PASSWORD_KEY_ESCAPED };

VOID EFIAPI MarkExpired(EFI_EVENT event, VOID* context) {
    *static_cast<BOOLEAN*>(context) = TRUE;
}

// The time-out is armed afresh for every key, so it restarts whenever one is typed. Its timer
// runs at TPL_NOTIFY, above the notification the boot-time prompt runs in.
EFI_STATUS NextPasswordKey(EFI_INPUT_KEY* key, const UINTN* timeoutSeconds) {
    BOOLEAN expired = FALSE;
    EFI_EVENT timer = nullptr;
    if (timeoutSeconds != nullptr && *timeoutSeconds != 0) {
        UINT64 units = 0;
        if (!CheckedMultiply(*timeoutSeconds, TIMER_UNITS_PER_SECOND, &units)) {
            units = ~UINT64(0);
        }
        (void)StartTimerEvent(&timer, MarkExpired, &expired, TimerRelative, units, TPL_NOTIFY);
    }
    EFI_STATUS status = PollForKey(key, &expired);
    StopTimerEvent(&timer);
    return status;
}

bool IsPasswordCharacter(CHAR16 character) {
    return (character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z') ||
           (character >= u'0' && character <= u'9');
}

PasswordKey ApplyPasswordKey(EFI_INPUT_KEY key, CHAR16* buffer, UINTN maximum, UINTN* held) {
    if (key.ScanCode == SCAN_ESC && key.UnicodeChar == 0) {
        return PASSWORD_KEY_ESCAPED;
    }
    if (key.UnicodeChar == CHARACTER_CARRIAGE_RETURN) {
        return PASSWORD_KEY_ENTERED;
    }
    if (key.UnicodeChar == CHARACTER_BACKSPACE && *held > 0) {
        buffer[--*held] = 0;
    } else if (IsPasswordCharacter(key.UnicodeChar) && *held < maximum) {
        buffer[(*held)++] = key.UnicodeChar;
    }
    return PASSWORD_KEY_EDITED;
}

void DrawPasswordField(UINTN held, UINTN maximum, UINTN column, UINTN row) {
    FillRectangle(column, row, maximum, 1, PASSWORD_FIELD_ATTRIBUTE);
    for (UINTN i = 0; i < held; i++) {
        PutString(column + i, row, u"*", PASSWORD_FIELD_ATTRIBUTE);
    }
    FlushScreenRows(row, row);
}

// A prompt's own reset drops whatever was typed ahead of it or after its last key.
void ResetTextInput() {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = SystemTable->ConIn;
    if (input != nullptr) {
        input->Reset(input, FALSE);
    }
}

// What an empty entry gives when the options allow it and no password of that kind exists.
UINT32 EmptyEntryLevel(UINT32 options, UINT32 installed) {
    UINT32 level = ACCESS_NONE;
    if ((options & PASSWORD_OPTION_EMPTY_GIVES_USER) != 0 && (installed & PASSWORD_USER) == 0) {
        level = ACCESS_USER;
    }
    if ((options & PASSWORD_OPTION_EMPTY_GIVES_FULL) != 0 && (installed & PASSWORD_ADMIN) == 0) {
        level = ACCESS_FULL;
    }
    return level;
}

// The attempts of one prompt. A match counts only for a password that is installed: an empty
// entry matches an empty field, which is no password at all.
UINT32 AskForPassword(UINT32 options, UINT32* attempts, UINTN* timeoutSeconds, UINT32 installed,
                      UINTN column, UINTN row) {
    CHAR16 typed[PASSWORD_MAX_CHARACTERS + 1];
    UINT32 level = ACCESS_NONE;
    while (attempts != nullptr && *attempts != 0) {
        if (EFI_ERROR(ReadPassword(typed, PASSWORD_MAX_CHARACTERS, column, row, timeoutSeconds))) {
            level = ACCESS_NONE;
            break;
        }
        level = CheckPassword(typed) & installed;
        if (typed[0] == 0 && level == ACCESS_NONE) {
            level = EmptyEntryLevel(options, installed);
        }
        if (level != ACCESS_NONE) {
            break;
        }
        ShowMessageField(PASSWORD_MAX_CHARACTERS, PASSWORD_NOTICE_TOKEN, column, row, TRUE);
        (*attempts)--;
    }
    // The typed text does not stay behind on the stack.
    FillBytes(typed, sizeof(typed), 0);
    return level;
}

// The prompt puts back a plain copy without repainting, not a saved screen: whoever called the
// prompt repaints when it draws its next screen.
void PutBackLiveScreen(ScreenBuffer** copy) {
    if (*copy != nullptr && LiveScreen != nullptr) {
        CopyBytes(LiveScreen, *copy, sizeof(ScreenBuffer));
    }
    FreeAndClear(copy);
}

// Whatever password was given counts as full access when no full-access password exists.
UINT32 GrantLevel(UINT32 level, UINT32 installed) {
    ClearWholeScreen(CLEARED_SCREEN_ATTRIBUTE);
    if ((installed & PASSWORD_ADMIN) == 0) {
        level = ACCESS_FULL;
    }
    SetAccessLevel(level);
    AnnounceEvent(level == ACCESS_FULL ? &PASSWORD_FULL_ACCESS_GIVEN_GUID
                                       : &PASSWORD_USER_GIVEN_GUID);
    return level;
}

} // namespace

EFI_STATUS ReadPassword(CHAR16* buffer, UINTN maximum, UINTN column, UINTN row,
                        UINTN* timeoutSeconds) {
    UINTN bytes = 0;
    if (buffer == nullptr || !CheckedMultiply(maximum, sizeof(CHAR16), &bytes) ||
        !CheckedAdd(bytes, sizeof(CHAR16), &bytes)) {
        return EFI_INVALID_PARAMETER;
    }
    FillBytes(buffer, bytes, 0);
    UINTN held = 0;
    DrawPasswordField(held, maximum, column, row);
    for (;;) {
        EFI_INPUT_KEY key = {};
        EFI_STATUS status = NextPasswordKey(&key, timeoutSeconds);
        if (status == EFI_TIMEOUT) {
            ResetTextInput();
            FillBytes(buffer, bytes, 0);
            *timeoutSeconds = 0;
            return EFI_TIMEOUT;
        }
        if (EFI_ERROR(status)) {
            return status;
        }
        PasswordKey outcome = ApplyPasswordKey(key, buffer, maximum, &held);
        if (outcome != PASSWORD_KEY_EDITED) {
            ResetTextInput();
            if (outcome == PASSWORD_KEY_ENTERED) {
                return EFI_SUCCESS;
            }
            FillBytes(buffer, bytes, 0);
            return EFI_ABORTED;
        }
        DrawPasswordField(held, maximum, column, row);
    }
}

UINT32 PasswordPrompt(UINT32 options, UINT32* attempts, UINTN* timeoutSeconds) {
    ReportProgressCode(PASSWORD_PROMPT_PROGRESS_CODE);
    AnnounceEvent(&PASSWORD_PROMPT_STARTED_GUID);
    // Hot keys pressed before the prompt are acted on now, not taken as password characters.
    PollHotKeysHook(nullptr, nullptr);
    ResetTextInput();
    ScreenBuffer* kept = CopyLiveScreen();
    UINTN column = 0;
    UINTN row = 0;
    ShowMessageBox(PASSWORD_BOX_TITLE_TOKEN, PASSWORD_MAX_CHARACTERS, &column, &row);
    UINT32 installed = InstalledPasswords();
    UINT32 level = AskForPassword(options, attempts, timeoutSeconds, installed, column, row);
    if (level == ACCESS_NONE) {
        AnnounceEvent(&PASSWORD_ATTEMPTS_FAILED_GUID);
        ShowMessageField(PASSWORD_MAX_CHARACTERS, PASSWORD_NOTICE_TOKEN, column, row, FALSE);
    } else {
        level = GrantLevel(level, installed);
    }
    AnnounceEvent(&PASSWORD_PROMPT_ENDED_GUID);
    PutBackLiveScreen(&kept);
    return level;
}

EFI_STATUS CheckSetupEntry() {
    if (AccessLevel != ACCESS_NONE) {
        return EFI_SUCCESS;
    }
    // With the jumper in its configure position or the bypass marker set, nothing is asked.
    UINT32 installed = (ConfigJumperMode != 0 || PasswordBypass) ? 0 : InstalledPasswords();
    if ((installed & PASSWORD_ADMIN) == 0) {
        SetAccessLevel(ACCESS_FULL);
        return EFI_SUCCESS;
    }
    UINT32 attempts = SETUP_ENTRY_ATTEMPTS;
    if (PasswordPrompt(PASSWORD_OPTION_EMPTY_GIVES_USER, &attempts, nullptr) == ACCESS_NONE) {
        HaltSystem();
    }
    return EFI_SUCCESS;
}
