// Keys for the boot-time screens, read by polling the system table's text input. Those screens
// run inside a console-arrival notification at TPL_CALLBACK, where WaitForEvent is not allowed,
// so an empty read is followed by a short stall: the stall lets the console's own timers and any
// time-out timer run, and keeps the processor from spinning flat out.
#pragma once

#include "efi/SimpleTextInput.h"
#include "efi/Status.h"

constexpr UINTN KEY_POLL_INTERVAL_MICROSECONDS = 10000;

// Enter, as the consoles report it.
constexpr CHAR16 CHARACTER_CARRIAGE_RETURN = 13;

// Polls until a key arrives (EFI_SUCCESS, *key set) or *expired turns true (EFI_TIMEOUT); expired
// may be null for no time-out. EFI_NOT_READY at once when the system table has no text input.
EFI_STATUS PollForKey(EFI_INPUT_KEY* key, const BOOLEAN* expired);

// Polls until a carriage return arrives, dropping every other key; the wait of the message screens.
// Returns at once without a text input.
void WaitForCarriageReturn();
