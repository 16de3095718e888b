// Timer events made and stopped in one call each, for the time-outs and periodic polls of the
// boot-time screens and the forms browser. The event belongs to the caller.
#pragma once

#include "efi/BootServices.h"

// Creates a timer event (a signalling one when a notify function is given) and arms it. A failing
// CreateEvent is returned as it is; a failing SetTimer closes the event again and is returned.
[[nodiscard]] EFI_STATUS StartTimerEvent(EFI_EVENT* event, EFI_EVENT_NOTIFY notify,
                                         VOID* notifyContext, EFI_TIMER_DELAY timerType,
                                         UINT64 triggerTime, EFI_TPL notifyTpl);

// Closes *event when both the address and the event are non-null and clears it; always succeeds.
EFI_STATUS StopTimerEvent(EFI_EVENT* event);
