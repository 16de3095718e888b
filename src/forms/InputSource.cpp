#include "forms/InputSource.h"

#include "console/TimerEvents.h"
#include "core/Globals.h"
#include "core/Memory.h"

namespace {

VOID EFIAPI CountTick(EFI_EVENT, VOID* context) {
    static_cast<InputSource*>(context)->ticks++;
}

// Reads and drops every key stroke still queued, so that keys typed ahead of the one taken do not
// act later on a screen the user has not seen yet.
void DropTypedAhead(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input) {
    EFI_INPUT_KEY dropped = {};
    while (!EFI_ERROR(input->ReadKeyStroke(input, &dropped))) {
    }
}

EFI_STATUS EFIAPI InputSourceCreate(InputSource** source) {
    if (*source == nullptr) {
        *source = static_cast<InputSource*>(AllocateZeroedBuffer(sizeof(InputSource)));
        if (*source == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
    }
    (*source)->table = &InputSourceTable;
    // Without its timer the browser still takes keys; only the ticks are missing.
    (void)StartTimerEvent(&(*source)->timer, CountTick, *source, TimerPeriodic, INPUT_TICK_PERIOD,
                          TPL_CALLBACK);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InputSourceDestroy(InputSource* source, UINT8 freeSelf) {
    StopTimerEvent(&source->timer);
    if (freeSelf) {
        FreeAndClear(&source);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InputSourcePoll(InputSource* source) {
    if (source->event.kind != EVENT_NONE) {
        return EFI_SUCCESS;
    }
    if (source->ticks != 0) {
        source->event.kind = EVENT_TICK;
        source->event.key = source->ticks;
        source->ticks = 0;
        return EFI_SUCCESS;
    }
    EFI_INPUT_KEY key = {};
    EFI_STATUS status = WaitForInputKey(INPUT_KEY_WAIT, &key);
    if (!EFI_ERROR(status)) {
        source->event.kind = EVENT_KEY;
        source->event.key = key.ScanCode | (static_cast<UINT32>(key.UnicodeChar) << 16);
    }
    return status;
}

EFI_STATUS EFIAPI InputSourceConsumeEvent(InputSource* source) {
    source->event.kind = EVENT_NONE;
    source->event.key = 0;
    return EFI_SUCCESS;
}

} // namespace

constinit const InputSourceClass InputSourceTable = {
    InputSourceCreate,
    InputSourceDestroy,
    InputSourcePoll,
    InputSourceConsumeEvent,
};

EFI_STATUS WaitForInputKey(UINT64 timeout, EFI_INPUT_KEY* key) {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = SystemTable->ConIn;
    if (input == nullptr) {
        return EFI_NOT_READY;
    }
    if (timeout != 0) {
        EFI_EVENT timer = nullptr;
        EFI_STATUS status =
            StartTimerEvent(&timer, nullptr, nullptr, TimerRelative, timeout, TPL_CALLBACK);
        if (EFI_ERROR(status)) {
            return status;
        }
        EFI_EVENT events[2] = {input->WaitForKey, timer};
        UINTN index = 0;
        status = BootServices->WaitForEvent(2, events, &index);
        StopTimerEvent(&timer);
        if (EFI_ERROR(status) || index == 1) {
            return EFI_NOT_READY;
        }
    }
    EFI_STATUS status = input->ReadKeyStroke(input, key);
    DropTypedAhead(input);
    return status;
}
