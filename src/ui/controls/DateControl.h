// The date control (control kind 4), the Framework IFR date: the real-time clock's date as
// "[weekday MM/DD/YYYY]" with month, day and year as its fields. It uses no value cache and has no
// notify: every draw reads the clock with GetTime and every change goes to it at once with
// SetTime. It redraws itself on timer ticks so that the date on screen follows the clock.
#pragma once

#include "ui/controls/ClockFields.h"

struct DateControlClass {
    ControlClass control;
};
static_assert(sizeof(DateControlClass) == sizeof(ControlClass));

struct DateControl {
    ClockControl clock;
};
static_assert(sizeof(DateControl) == 128);

extern const DateControlClass DateControlTable;

EFI_STATUS EFIAPI DateControlCreate(UiObject** object);
