/*
 * Pairs creating and arming a timer event, so a caller gets either a running timer or an error
 * with nothing left to close.
 */
#include "console/TimerEvents.h"

#include "core/Globals.h"

EFI_STATUS StartTimerEvent(EFI_EVENT* event, EFI_EVENT_NOTIFY notify, VOID* notifyContext,
                           EFI_TIMER_DELAY timerType, UINT64 triggerTime, EFI_TPL notifyTpl) {
    // Without a notify function the event is merely signalled when the timer expires, for the
    // caller to check or wait on.
    UINT32 type = notify != nullptr ? EVT_TIMER | EVT_NOTIFY_SIGNAL : EVT_TIMER;
    EFI_STATUS status = BootServices->CreateEvent(type, notifyTpl, notify, notifyContext, event);
    if (EFI_ERROR(status)) {
        return status;
    }
    status = BootServices->SetTimer(*event, timerType, triggerTime);
    if (EFI_ERROR(status)) {
        StopTimerEvent(event);
    }
    return status;
}

EFI_STATUS StopTimerEvent(EFI_EVENT* event) {
    if (event != nullptr && *event != nullptr) {
        BootServices->CloseEvent(*event);
        *event = nullptr;
    }
    return EFI_SUCCESS;
}
