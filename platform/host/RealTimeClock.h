// The board's battery-backed real-time clock: a calendar time that a caller sets and that then
// runs with the virtual clock. It keeps whole seconds only, as a PC clock does, so setting it
// clears the nanoseconds (UEFI 2.x, section 8.3: Resolution 1, SetsToZero).
#pragma once

#include "efi/RuntimeServices.h"

#include <cstdint>

namespace host {

constexpr UINT8 EFI_TIME_ADJUST_DAYLIGHT = 0x01;
constexpr UINT8 EFI_TIME_IN_DAYLIGHT = 0x02;

// Whether every field of a time lies in the range UEFI allows and the day exists in its month.
bool IsValidTime(const EFI_TIME& time);

class RealTimeClock {
public:
    // `start` is the time shown at virtual time `startUnits`; an impossible one ends the run.
    explicit RealTimeClock(const EFI_TIME& start, uint64_t startUnits = 0);

    // EFI_INVALID_PARAMETER for an impossible time, which leaves the clock as it was.
    EFI_STATUS setTime(const EFI_TIME& time, uint64_t nowUnits);
    // The time at virtual time `nowUnits`, never earlier than the last setting.
    EFI_TIME timeAt(uint64_t nowUnits) const;
    static EFI_TIME_CAPABILITIES Capabilities();

private:
    int64_t secondsAtSet_ = 0;
    uint64_t unitsAtSet_ = 0;
    INT16 timeZone_ = EFI_UNSPECIFIED_TIMEZONE;
    UINT8 daylight_ = 0;
};

// 2024-01-01 00:00:00, time zone unspecified: what a board shows before anyone set its clock.
EFI_TIME DefaultStartTime();

} // namespace host
