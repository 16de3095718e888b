#include "forms/BrowserActions.h"

#include "boot/DefaultValues.h"
#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "forms/Application.h"
#include "forms/BrowserMessages.h"
#include "forms/ModalMessage.h"

namespace {

// The shared notify record of the modal dialogs; the message box writes its answer into it.
NotifyAnswerRecord DialogNotify;

void EFIAPI OnDialogAnswer(void*, UiObject*, NotifyRecord* record) {
    if (record != nullptr && record->kind == NOTIFY_MESSAGE_BOX) {
        DialogAnswer = reinterpret_cast<const UINT8*>(record)[offsetof(NotifyAnswerRecord, answer)];
    }
}

bool Answered(EFI_STATUS) {
    return DialogAnswer != DIALOG_NO_ANSWER;
}

void RequestRebuild() {
    if (TheApplication != nullptr) {
        TheApplication->rebuildRequest = 1;
    }
}

} // namespace

UINT8 Ask(const void* messageRecord, UINT8 buttons) {
    MessageBox* box = OpenMessageBox(messageRecord, buttons);
    if (box == nullptr) {
        return DIALOG_NO_ANSWER;
    }
    DialogAnswer = DIALOG_NO_ANSWER;
    DialogNotify.header = NotifyRecord{NOTIFY_MESSAGE_BOX, sizeof(DialogNotify)};
    UiObject* object = &box->popup.control.object;
    (void)object->table->SetNotify(object, nullptr, OnDialogAnswer, &DialogNotify.header);
    RunMessageBox(box, Answered);
    CloseMessageBox(box);
    return DialogAnswer;
}

void DiscardChanges(BOOLEAN confirm) {
    if (confirm && Ask(&DISCARD_CHANGES_MESSAGE, BUTTONS_CONFIRM) != DIALOG_YES) {
        return;
    }
    (void)BuildValueCache(&CurrentValues, nullptr);
    (void)SetQuestionValue(VARIABLE_NUMBER_LANGUAGE, 0, LANGUAGE_VALUE_WIDTH, StartupLanguage);
    ResetRequired = TRUE;
    RequestRebuild();
}

UINT8 ExitDiscarding() {
    if (Ask(&EXIT_DISCARDING_MESSAGE, BUTTONS_CONFIRM) != DIALOG_YES) {
        return 0;
    }
    DiscardChanges(FALSE);
    ChangesSaved = FALSE;
    return 1;
}

UINT8 ExitAndReset() {
    if (Ask(&EXIT_AND_RESET_MESSAGE, BUTTONS_CONFIRM) != DIALOG_YES) {
        return 0;
    }
    ChangesSaved = FALSE;
    ResetRequired = TRUE;
    return 1;
}

// In manufacturing mode a save writes only variable 0, and leaves nothing that asks for a reset.
UINT8 SaveAndExit() {
    if (!SaveSetup(&SAVE_AND_EXIT_MESSAGE)) {
        return 0;
    }
    if (ManufacturingMode) {
        ChangesSaved = FALSE;
        ResetRequired = FALSE;
    } else {
        ChangesSaved = TRUE;
    }
    return 1;
}

UINT8 SaveChanges() {
    if (!SaveSetup(&SAVE_CHANGES_MESSAGE)) {
        return 0;
    }
    ChangesSaved = TRUE;
    return 1;
}

UINT8 SaveAndReset() {
    if (!SaveSetup(&SAVE_AND_RESET_MESSAGE)) {
        return 0;
    }
    ChangesSaved = TRUE;
    ResetRequired = TRUE;
    return 1;
}

namespace {

void SaveChangesAction() {
    (void)SaveChanges();
}
void DiscardAction() {
    DiscardChanges(TRUE);
}
void LoadDefaultsAction() {
    LoadDefaults(DefaultValues, &LOAD_DEFAULTS_MESSAGE);
}
void NoAction() {}

// The actions by number; an exit action's answer goes to the exit request, the others leave it.
struct NumberedAction {
    UINT32 number;
    UINT8 (*exitAction)();
    void (*action)();
};
constexpr NumberedAction ACTIONS[] = {
    {1, SaveAndExit, nullptr},         {2, ExitDiscarding, nullptr},
    {3, nullptr, SaveChangesAction},   {4, nullptr, DiscardAction},
    {5, nullptr, LoadDefaultsAction},  {6, nullptr, SaveUserDefaults},
    {7, nullptr, RestoreUserDefaults}, {8, nullptr, NoAction},
    {9, SaveAndReset, nullptr},        {10, ExitAndReset, nullptr},
};

} // namespace

BOOLEAN RunBrowserAction(UINT32 number, UINT8* exitRequest) {
    for (const NumberedAction& entry : ACTIONS) {
        if (entry.number != number) {
            continue;
        }
        if (entry.action != nullptr) {
            entry.action();
            return TRUE;
        }
        UINT8 answer = entry.exitAction();
        if (exitRequest != nullptr) {
            *exitRequest = answer;
        }
        return TRUE;
    }
    return FALSE;
}
