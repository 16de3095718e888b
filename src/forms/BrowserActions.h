// The actions that end or steer a run of the forms browser: save (with or without leaving, with
// or without a reset), discard, load the defaults, keep and restore a user snapshot of the
// answers, and leave. Each asks first in a modal message box; saving rebuilds the boot order and
// the legacy device order from their browser-side form. The call of a form set's callback for an
// interactive question shares the message-box machinery.
//
// The exit action that the Escape key runs is ExitDiscarding; F10 runs SaveAndExit and F9
// LoadDefaults of DefaultValues.
#pragma once

#include "boot/ValueCache.h"
#include "efi/Status.h"
#include "forms/SetupData.h"

// A save has been done in this browser run and not been undone by a discard. ResetRequired
// (bootflow/BootState.h) and ManufacturingMode (bootflow/ConsoleArrival.h) live with the boot flow.
inline BOOLEAN ChangesSaved;
// The answer of the running modal message box; DIALOG_NO_ANSWER while none has come.
inline UINT8 DialogAnswer;

constexpr UINT8 DIALOG_NO_ANSWER = 255;
constexpr UINT8 DIALOG_YES = 0;

// Button sets of the message box: every confirmation asks yes/no, an error only acknowledges.
constexpr UINT8 BUTTONS_CONFIRM = 3;
constexpr UINT8 BUTTONS_ACKNOWLEDGE = 1;

// Message records are the message box's MessageBoxRecord (ui/MessageBox.h); the actions' own are
// in forms/BrowserMessages.h.

// Shows the message with the button set until the user answers: 0 for the first button (yes),
// another value for the others, DIALOG_NO_ANSWER when the box cannot be shown.
UINT8 Ask(const void* messageRecord, UINT8 buttons);

// Asks, checks the current page's inconsistency checks, writes every variable (only variable 0
// in manufacturing mode), runs AfterSetupSavedHook and announces the save. True when saved.
BOOLEAN SaveSetup(const void* messageRecord);

// 1 when saved, else 0.
UINT8 SaveAndExit();
UINT8 SaveChanges();
UINT8 SaveAndReset();

// 1 when confirmed, else 0.
UINT8 ExitDiscarding();
UINT8 ExitAndReset();

// Rebuilds CurrentValues from the store (asking first when confirm is set); the language returns
// to what it was when the browser started.
void DiscardChanges(BOOLEAN confirm);

// Asks, then copies the source cache over CurrentValues, keeping the passwords, byte 317 of
// variable 0 and, at the user access level, byte 318.
void LoadDefaults(ValueCacheEntry* source, const void* messageRecord);

// Keep the answers as a snapshot in variable 3, and put them back.
void SaveUserDefaults();
void RestoreUserDefaults();

// Action number n of the actions-by-number table; false when n is no action. The answers of
// actions 1, 2, 9 and 10 are stored in *exitRequest.
BOOLEAN RunBrowserAction(UINT32 number, UINT8* exitRequest);

// Tells the form set of the record's handle that an interactive question changed; shows the
// message of a failing callback.
EFI_STATUS InvokeFormCallback(const ControlRecord* record, UINT16 key);
