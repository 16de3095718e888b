#include "bootflow/PublishedInterfaces.h"

#include "boot/ValueCache.h"
#include "bootflow/BootScreens.h"
#include "bootflow/BootState.h"
#include "bootflow/KeyPoll.h"
#include "bootflow/MainSequence.h"
#include "bootflow/SetupMenu.h"
#include "console/MessageArea.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/framework/FormBrowser.h"
#include "forms/BrowserRequest.h"
#include "forms/FormStrings.h"
#include "forms/InternedStrings.h"
#include "logo/GraphicsString.h"
#include "ui/PopupWindow.h"
#include "ui/controls/TextControl.h"

namespace {

EFI_HANDLE PublishedHandle;

// The message area writes into the caller's text (it cuts it to the screen width), so it gets a
// copy of the caller's string.
EFI_STATUS WriteBootMessage(const CHAR16* message, BOOLEAN advance) {
    CHAR16* line = StrClone(message);
    if (line == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = MessageAreaWriteLine(line, advance);
    FreeAndClear(&line);
    return status;
}

} // namespace

EFI_FORM_BROWSER_PROTOCOL FormBrowserInterface = {SendForm, CreatePopUp};

BOOT_MANAGER_PROTOCOL BootManagerInterface = {
    RunBootManager,     PrintBootMessage, PrintBootMessageInPlace,
    DrawGraphicsString, UnsupportedSlot,  HideBootLogo,
};

EFI_STATUS InstallPublishedInterfaces() {
    PublishedHandle = nullptr;
    return BootServices->InstallMultipleProtocolInterfaces(
        &PublishedHandle, &BOOT_MANAGER_PROTOCOL_GUID, &BootManagerInterface,
        &EFI_FORM_BROWSER_PROTOCOL_GUID, &FormBrowserInterface, nullptr);
}

EFI_STATUS UninstallPublishedInterfaces() {
    return BootServices->UninstallMultipleProtocolInterfaces(
        PublishedHandle, &BOOT_MANAGER_PROTOCOL_GUID, &BootManagerInterface,
        &EFI_FORM_BROWSER_PROTOCOL_GUID, &FormBrowserInterface, nullptr);
}

EFI_STATUS EFIAPI PrintBootMessage(const CHAR16* message) {
    if (!BootScreenActive || message == nullptr) {
        return EFI_UNSUPPORTED;
    }
    return WriteBootMessage(message, TRUE);
}

EFI_STATUS EFIAPI PrintBootMessageInPlace(const CHAR16* message, UINT64 mode) {
    if (!BootScreenActive || mode != 1 || message == nullptr) {
        return EFI_UNSUPPORTED;
    }
    return WriteBootMessage(message, FALSE);
}

void PrintDriverStringMessage(STRING_REF token) {
    CHAR16* text = GetFormString(DriverStringsHandle, token);
    if (text != nullptr) {
        (void)PrintBootMessage(text);
    }
    FreeAndClear(&text);
}

// Another driver's forms, shown by the same browser run as setup; forms passed as an IFR packet
// are not supported.
EFI_STATUS EFIAPI SendForm(EFI_FORM_BROWSER_PROTOCOL*, BOOLEAN useDatabase, EFI_HII_HANDLE* handles,
                           UINTN handleCount, EFI_IFR_PACKET*, EFI_HANDLE, UINT8* variableOverride,
                           EFI_SCREEN_DESCRIPTOR*, BOOLEAN*) {
    if (!useDatabase) {
        return EFI_UNSUPPORTED;
    }
    SuspendHotKeyPoll();
    RunBootScreensIfNotYet();
    SetBrowserRequest(handles, handleCount, variableOverride);
    if (CurrentValues == nullptr) {
        (void)BuildValueCache(&CurrentValues, nullptr);
    }
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = SystemTable->ConIn;
    if (input != nullptr) {
        input->Reset(input, FALSE);
    }
    EFI_STATUS status = RunSetupMenu();
    ClearBrowserRequest();
    ResumeHotKeyPoll();
    return status;
}

EFI_STATUS EFIAPI UnsupportedSlot() {
    return EFI_UNSUPPORTED;
}

namespace {

constexpr UINT16 POP_UP_WIDTH = 45;
constexpr UINT16 POP_UP_BASE_HEIGHT = 4;

// What one CreatePopUp call builds and releases again.
struct PopUpParts {
    PopupWindow* window;
    UINTN lineCount;
    STRING_REF* tokens;
    TextControl** lines;
    UINT8 (*subtitles)[4];
};

ControlRecord OwnStringsRecord(const void* op) {
    ControlRecord record = {};
    record.handle = OWN_STRINGS_HANDLE;
    record.flags = CONTROL_FLAG_VALID;
    record.ifrOp = reinterpret_cast<UINTN>(op);
    return record;
}

void ReleasePopUp(PopUpParts* parts) {
    if (parts->window != nullptr) {
        parts->window->control.object.table->Destroy(&parts->window->control.object, TRUE);
    }
    for (UINTN i = 0; parts->lines != nullptr && i < parts->lineCount; i++) {
        if (parts->lines[i] != nullptr) {
            parts->lines[i]->control.object.table->Destroy(&parts->lines[i]->control.object, TRUE);
        }
    }
    FreeAndClear(&parts->lines);
    FreeAndClear(&parts->subtitles);
    FreeAndClear(&parts->tokens);
}

EFI_STATUS AddLine(PopUpParts* parts, UINTN i) {
    Control* window = &parts->window->control;
    UINT8* op = parts->subtitles[i];
    op[0] = 0x02;
    op[1] = 4;
    op[2] = static_cast<UINT8>(parts->tokens[i]);
    op[3] = static_cast<UINT8>(parts->tokens[i] >> 8);
    EFI_STATUS status = TextControlCreate(reinterpret_cast<UiObject**>(&parts->lines[i]));
    if (EFI_ERROR(status)) {
        return status;
    }
    TextControl* text = parts->lines[i];
    const TextControlClass* table = TextControlTableOf(text);
    ControlRecord record = OwnStringsRecord(op);
    table->control.object.Initialize(&text->control.object, &record);
    text->control.width = window->width - 2;
    UINT16 count = 1;
    (void)table->MeasureLines(text, &count);
    window->height += count;
    table->control.SetColors(&text->control, window->foreground, window->background);
    (void)table->control.SetSize(&text->control, window->width - 2, count);
    (void)table->SetAlignment(text, ALIGN_CENTERED);
    return EFI_SUCCESS;
}

EFI_STATUS BuildPopUp(PopUpParts* parts) {
    static const UINT8 windowRecord[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    EFI_STATUS status = PopupWindowCreate(reinterpret_cast<UiObject**>(&parts->window));
    if (EFI_ERROR(status)) {
        return status;
    }
    Control* window = &parts->window->control;
    ControlRecord record = OwnStringsRecord(windowRecord);
    window->object.table->Initialize(&window->object, &record);
    window->foreground = ColorSchemeAttribute(2);
    window->background = ColorSchemeAttribute(15);
    ControlTableOf(window)->SetSize(window, POP_UP_WIDTH, POP_UP_BASE_HEIGHT);
    for (UINTN i = 0; i < parts->lineCount; i++) {
        status = AddLine(parts, i);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS ShowPopUp(PopUpParts* parts) {
    Control* window = &parts->window->control;
    EFI_STATUS status = window->object.table->Draw(&window->object);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINT16 row = window->row + 2;
    for (UINTN i = 0; i < parts->lineCount; i++) {
        Control* line = &parts->lines[i]->control;
        ControlTableOf(line)->SetPosition(line, window->column + 1, row);
        line->object.table->Draw(&line->object);
        row += line->height;
    }
    FlushScreenRows(window->row, static_cast<UINTN>(window->row) + window->height);
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = SystemTable->ConIn;
    if (input != nullptr) {
        input->Reset(input, FALSE);
    }
    return EFI_SUCCESS;
}

// Typed letters and digits go to the typing buffer unseen. The buffer always keeps room for its
// NUL, so the copy handed to the caller is a terminated string.
void ReadPopUpKeys(BOOLEAN hotKey, UINTN maximumSize, CHAR16* typed, CHAR16* stringBuffer,
                   EFI_INPUT_KEY* keyOutput) {
    UINTN held = 0;
    UINTN capacity = maximumSize / sizeof(CHAR16);
    for (;;) {
        EFI_INPUT_KEY key = {};
        if (EFI_ERROR(PollForKey(&key, nullptr))) {
            return;
        }
        UINT32 keyClass =
            ClassifyKeyHook(key.ScanCode | (static_cast<UINT32>(key.UnicodeChar) << 16));
        if (hotKey) {
            *keyOutput = key;
            if (keyClass == KEY_ENTER && stringBuffer != nullptr) {
                CopyBytes(stringBuffer, typed, maximumSize);
            }
            return;
        }
        if ((keyClass == KEY_LETTER || keyClass == KEY_DIGIT) && held + 1 < capacity) {
            typed[held++] = key.UnicodeChar;
        } else if (keyClass == KEY_ENTER) {
            CopyBytes(stringBuffer, typed, maximumSize);
            return;
        } else if (keyClass == KEY_ESCAPE) {
            return;
        }
    }
}

} // namespace

EFI_STATUS EFIAPI CreatePopUp(UINTN lineCount, BOOLEAN hotKey, UINTN maximumSize,
                              CHAR16* stringBuffer, EFI_INPUT_KEY* key, const CHAR16* firstLine,
                              ...) {
    if ((hotKey && key == nullptr) || (!hotKey && stringBuffer == nullptr)) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN entries = 0;
    UINTN typedBytes = 0;
    if (!CheckedMultiply(lineCount + 1, sizeof(TextControl*), &entries) ||
        !CheckedAdd(maximumSize, sizeof(CHAR16), &typedBytes)) {
        return EFI_INVALID_PARAMETER;
    }
    PopUpParts parts = {};
    parts.lineCount = lineCount;
    parts.tokens = static_cast<STRING_REF*>(AllocateZeroedBuffer(entries));
    parts.lines = static_cast<TextControl**>(AllocateZeroedBuffer(entries));
    parts.subtitles = static_cast<UINT8(*)[4]>(AllocateZeroedBuffer(entries));
    if (parts.tokens == nullptr || parts.lines == nullptr || parts.subtitles == nullptr) {
        ReleasePopUp(&parts);
        return EFI_OUT_OF_RESOURCES;
    }
    EFI_VA_LIST arguments;
    EFI_VA_START(arguments, firstLine);
    const CHAR16* line = firstLine;
    for (UINTN i = 0; i < lineCount; i++) {
        parts.tokens[i] = InternHiiString(DriverStringsHandle, line);
        line = i + 1 < lineCount ? EFI_VA_ARG(arguments, const CHAR16*) : nullptr;
    }
    EFI_VA_END(arguments);
    SuspendHotKeyPoll();
    ScreenBuffer* saved = nullptr;
    EFI_STATUS status = BuildPopUp(&parts);
    if (!EFI_ERROR(status)) {
        saved = SaveScreen();
        status = ShowPopUp(&parts);
    }
    CHAR16* typed = static_cast<CHAR16*>(AllocateZeroedBuffer(typedBytes));
    if (!EFI_ERROR(status) && typed != nullptr) {
        ReadPopUpKeys(hotKey, maximumSize, typed, stringBuffer, key);
    }
    FreeAndClear(&typed);
    ReleasePopUp(&parts);
    RestoreScreen(saved);
    ResumeHotKeyPoll();
    return status;
}
