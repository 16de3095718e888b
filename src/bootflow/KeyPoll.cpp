/*
 * Reads keys by polling ConIn; WaitForCarriageReturn builds on PollForKey without a time-out, so
 * just a missing text input ends its wait early.
 */
#include "bootflow/KeyPoll.h"

#include "core/Globals.h"

EFI_STATUS PollForKey(EFI_INPUT_KEY* key, const BOOLEAN* expired) {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = SystemTable->ConIn;
    if (input == nullptr) {
        return EFI_NOT_READY;
    }
    for (;;) {
        if (!EFI_ERROR(input->ReadKeyStroke(input, key))) {
            return EFI_SUCCESS;
        }
        // Checked after the read, so a key already waiting wins over an expired time-out.
        if (expired != nullptr && *expired) {
            return EFI_TIMEOUT;
        }
        BootServices->Stall(KEY_POLL_INTERVAL_MICROSECONDS);
    }
}

void WaitForCarriageReturn() {
    EFI_INPUT_KEY key = {};
    do {
        if (EFI_ERROR(PollForKey(&key, nullptr))) {
            return;
        }
    } while (key.UnicodeChar != CHARACTER_CARRIAGE_RETURN);
}
