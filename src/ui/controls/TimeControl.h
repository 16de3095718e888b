// The time control (control kind 5), the Framework IFR time: the real-time clock's time as
// "[HH:MM:SS]" with hour, minute and second as its fields, each with the minimum and maximum of
// its IFR record. Like the date it uses no value cache and has no notify: draws read the clock,
// changes go to it at once with SetTime, and timer ticks redraw it.
#pragma once

#include "ui/controls/ClockFields.h"

struct TimeControlClass {
    ControlClass control;
};
static_assert(sizeof(TimeControlClass) == sizeof(ControlClass));

struct TimeControl {
    ClockControl clock;
};
static_assert(sizeof(TimeControl) == 128);

extern const TimeControlClass TimeControlTable;

EFI_STATUS EFIAPI TimeControlCreate(UiObject** object);

// The clock image the time controls draw from and commit typed digits into; Draw refreshes it
// while no digits are being typed.
extern EFI_TIME TimeClockImage;
