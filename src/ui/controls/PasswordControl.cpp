#include "ui/controls/PasswordControl.h"

#include "boot/ValueCache.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "forms/BrowserActions.h"
#include "forms/FormStrings.h"
#include "ui/InputPopup.h"
#include "ui/MessageBox.h"
#include "ui/controls/ReferenceControl.h"

namespace {

constexpr MessageBoxRecord WRONG_PASSWORD_MESSAGE = {0, TOKEN_PASSWORD_ERROR_TITLE,
                                                     OWN_STRINGS_HANDLE, TOKEN_WRONG_PASSWORD};
constexpr MessageBoxRecord PASSWORD_LENGTH_MESSAGE = {0, 0, OWN_STRINGS_HANDLE,
                                                      TOKEN_PASSWORD_LENGTH};

PasswordControl* AsPassword(UiObject* object) {
    return reinterpret_cast<PasswordControl*>(object);
}

// What one run of the dialog works on: the question's place, n (characters of the password
// field) and the buffers it typed or read, all wiped when it ends.
struct PasswordDialog {
    Control* control;
    UINT32 variable;
    UINT16 offset;
    UINTN characters;
    UINT8 minimum;
    UINT8* driveRecord;
    UINTN driveRecordSize;
    CHAR16* stored;
    CHAR16* current;
    CHAR16* entered;
    CHAR16* confirmed;
};

// n is the question's maximum size, never more than its width holds: the new password is stored
// as 2 x n bytes at the question's offset, and a larger n would overwrite the fields after it.
void OpenDialog(PasswordDialog* dialog, Control* control) {
    *dialog = {};
    dialog->control = control;
    dialog->variable = control->record.variable;
    dialog->offset = IfrOpWord(control, offsetof(EFI_IFR_PASSWORD, QuestionId));
    UINTN maximum = IfrOpByte(control, offsetof(EFI_IFR_PASSWORD, MaxSize));
    UINTN widthChars = IfrOpByte(control, offsetof(EFI_IFR_PASSWORD, Width)) / sizeof(CHAR16);
    dialog->characters = maximum < widthChars ? maximum : widthChars;
    dialog->minimum = IfrOpByte(control, offsetof(EFI_IFR_PASSWORD, MinSize));
}

void Wipe(CHAR16** text) {
    if (*text != nullptr) {
        FillBytes(*text, StrLength(*text) * sizeof(CHAR16), 0);
    }
    FreeAndClear(text);
}

void CloseDialog(PasswordDialog* dialog) {
    if (dialog->stored != nullptr) {
        FillBytes(dialog->stored, dialog->characters * sizeof(CHAR16), 0);
    }
    FreeAndClear(&dialog->stored);
    Wipe(&dialog->current);
    Wipe(&dialog->entered);
    Wipe(&dialog->confirmed);
    FreeAndClear(&dialog->driveRecord);
    dialog->control->editing = 0;
}

UINT16 DriveField(const PasswordDialog* dialog, UINTN offset) {
    UINT16 value = 0;
    if (dialog->driveRecord != nullptr &&
        RangeFits(offset, sizeof(value), dialog->driveRecordSize)) {
        CopyBytes(&value, dialog->driveRecord + offset, sizeof(value));
    }
    return value;
}

// The platform keeps the drive passwords and offers no check of them, so a current one that is
// set can never be confirmed here: the answer is refused as wrong.
bool DrivePasswordAccepted(PasswordDialog* dialog) {
    dialog->driveRecord =
        CopyCachedVariable(VARIABLE_NUMBER_DRIVE_PASSWORD, &dialog->driveRecordSize);
    bool firstSet = DriveField(dialog, DRIVE_FIRST_SET_OFFSET) != 0;
    bool secondSet = DriveField(dialog, DRIVE_SECOND_SET_OFFSET) != 0;
    bool set = dialog->offset == DRIVE_FIRST_PASSWORD_OFFSET ? firstSet : firstSet && secondSet;
    if (!set) {
        return true;
    }
    if (EFI_ERROR(AskPassword(dialog->control, TOKEN_CURRENT_PASSWORD, &dialog->current))) {
        return false;
    }
    (void)Ask(&WRONG_PASSWORD_MESSAGE, BUTTONS_ACKNOWLEDGE);
    return false;
}

bool AllZero(const UINT8* bytes, UINTN size) {
    for (UINTN i = 0; i < size; i++) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// A stored password is its one-way form, which may begin with a zero character: it counts as
// set when any of its bytes is not 0 (the encoder keeps an empty field all zero). The typed
// one is encoded in a field of the same size and the two forms are compared.
bool StoredPasswordAccepted(PasswordDialog* dialog) {
    UINTN fieldBytes = dialog->characters * sizeof(CHAR16);
    dialog->stored = static_cast<CHAR16*>(AllocateZeroedBuffer(fieldBytes + sizeof(CHAR16)));
    if (dialog->stored == nullptr) {
        return false;
    }
    if (fieldBytes == 0 ||
        EFI_ERROR(GetQuestionValue(dialog->variable, dialog->offset, fieldBytes, dialog->stored)) ||
        AllZero(reinterpret_cast<const UINT8*>(dialog->stored), fieldBytes)) {
        return true;
    }
    if (EFI_ERROR(AskPassword(dialog->control, TOKEN_CURRENT_PASSWORD, &dialog->current))) {
        return false;
    }
    CHAR16* typed = static_cast<CHAR16*>(AllocateZeroedBuffer(fieldBytes + sizeof(CHAR16)));
    if (typed == nullptr) {
        return false;
    }
    UINTN length = StrLength(dialog->current);
    CopyBytes(typed, dialog->current,
              (length < dialog->characters ? length : dialog->characters) * sizeof(CHAR16));
    EncodePasswordHook(typed, fieldBytes);
    bool same = CompareBytes(typed, dialog->stored, fieldBytes) == 0;
    FillBytes(typed, fieldBytes, 0);
    FreeAndClear(&typed);
    if (!same) {
        (void)Ask(&WRONG_PASSWORD_MESSAGE, BUTTONS_ACKNOWLEDGE);
    }
    return same;
}

// The new password twice; an empty one is taken (it clears the password).
bool NewPasswordEntered(PasswordDialog* dialog) {
    if (EFI_ERROR(AskPassword(dialog->control, TOKEN_NEW_PASSWORD, &dialog->entered))) {
        return false;
    }
    UINTN length = StrLength(dialog->entered);
    if (length != 0 && (length < dialog->minimum || length > NEW_PASSWORD_MAX_CHARACTERS)) {
        (void)Ask(&PASSWORD_LENGTH_MESSAGE, MESSAGE_BUTTONS_NONE);
        return false;
    }
    if (EFI_ERROR(AskPassword(dialog->control, TOKEN_CONFIRM_PASSWORD, &dialog->confirmed))) {
        return false;
    }
    if (StrCompare(dialog->entered, dialog->confirmed) != 0) {
        (void)Ask(&WRONG_PASSWORD_MESSAGE, BUTTONS_ACKNOWLEDGE);
        return false;
    }
    return true;
}

// The owner stores the new password's one-way form; the drive record goes back as it was, for
// the platform to act on.
void StoreNewPassword(PasswordDialog* dialog) {
    UiObject* object = &dialog->control->object;
    if (!HasNotifyRecord(object)) {
        return;
    }
    auto* record = reinterpret_cast<NotifyStringRecord*>(object->notifyRecord);
    record->value.variable = dialog->variable;
    record->value.offset = dialog->offset;
    record->value.width = static_cast<UINT32>(dialog->characters * sizeof(CHAR16));
    record->value.value = dialog->entered;
    object->notify(object->notifyContext, object, object->notifyRecord);
    record->value.value = nullptr;
    if (dialog->driveRecord != nullptr && dialog->driveRecordSize != 0) {
        (void)SetQuestionValue(VARIABLE_NUMBER_DRIVE_PASSWORD, 0, dialog->driveRecordSize,
                               dialog->driveRecord);
    }
}

void RunPasswordDialog(Control* control) {
    PasswordDialog dialog;
    OpenDialog(&dialog, control);
    control->editing = 1;
    bool currentGiven = dialog.variable == VARIABLE_NUMBER_DRIVE_PASSWORD
                            ? DrivePasswordAccepted(&dialog)
                            : StoredPasswordAccepted(&dialog);
    if (currentGiven && NewPasswordEntered(&dialog)) {
        StoreNewPassword(&dialog);
    }
    CloseDialog(&dialog);
}

EFI_STATUS EFIAPI PasswordControlInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlInitialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    PasswordControl* self = AsPassword(object);
    Control* control = &self->control;
    control->background = ColorSchemeAttribute(7);
    control->foreground = ColorSchemeAttribute(8);
    self->focusBg = ColorSchemeAttribute(5);
    self->focusFg = ColorSchemeAttribute(6);
    control->record.helpToken = IfrOpWord(control, offsetof(EFI_IFR_PASSWORD, Help));
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PasswordControlDraw(UiObject* object) {
    PasswordControl* self = AsPassword(object);
    Control* control = &self->control;
    UINT8 foreground = control->foreground;
    EFI_STATUS result = GreyByDisplayState(control, &foreground);
    if (EFI_ERROR(result)) {
        return result;
    }
    UINT8 attribute =
        control->focused ? (self->focusFg | self->focusBg) : (foreground | control->background);
    (void)PutControlPrompt(control, IfrOpWord(control, offsetof(EFI_IFR_PASSWORD, Prompt)),
                           control->width, attribute);
    FlushScreenRows(control->row, control->row);
    return result;
}

EFI_STATUS EFIAPI PasswordControlHandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind != EVENT_KEY || ClassifyKeyHook(event->key) != KEY_ENTER) {
        return EFI_UNSUPPORTED;
    }
    RunPasswordDialog(&AsPassword(object)->control);
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI PasswordControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(PasswordControl), &ControlTable.object,
                               &PasswordControlTable);
}

constinit const PasswordControlClass PasswordControlTable = {{
    {PasswordControlCreate, ControlDestroy, PasswordControlInitialize, PasswordControlDraw,
     PasswordControlHandleEvent, UiObjectSetNotify},
    SetFocusByDisplayState,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
