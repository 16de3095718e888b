/*
 * Keeps a calendar clock without ever ticking it: a setting is stored as a count of seconds
 * together with the virtual time at which it was made, and a reading adds the whole seconds passed
 * since then. Dates are turned into day numbers and back by a pair of inverse functions, so the
 * clock itself is plain integer arithmetic. Validation comes before any conversion, because the
 * conversions rely on a month and day that exist. The constructor goes through the same setting
 * path as later callers.
 */
#include "platform/host/RealTimeClock.h"

#include "platform/host/FatalError.h"

namespace host {

namespace {

// Virtual time is counted in units of 100 ns.
constexpr uint64_t UNITS_PER_SECOND = 10000000;
constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr UINT16 FIRST_YEAR = 1900;
constexpr UINT16 LAST_YEAR = 9999;
constexpr int16_t LARGEST_TIME_ZONE = 1440;

bool IsLeapYear(unsigned year) {
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` indexes the table, so it must be 1 to 12; IsValidDate checks that before it calls.
    return month == 2 && IsLeapYear(year) ? 29 : DAYS[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, counting in eras of 400 years that
// start on 1 March so that the leap day falls at the end of a year.
constexpr int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // January and February count as months 10 and 11 of the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first: -1 becomes -400 / 400 =
    // -1, not 0.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31
    // for April, 306 for January.
    unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 days make an era, and 719468 lie between 0000-03-01 and 1970-01-01. For 1970-01-01
    // the era is 4, the year of it 369 and the day of it 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(int64_t days, EFI_TIME& time) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, (146096 - 100 + 4
    // - 1) / 365 gives 399; without the correction it would be 400.
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February belong to the next calendar year, which undoes the shift made in
    // DaysFromCivil.
    time.Year = static_cast<UINT16>(static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2));
    time.Month = static_cast<UINT8>(month);
    time.Day = static_cast<UINT8>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
}

// Counting from the first day a clock may show keeps every count of seconds positive.
constexpr int64_t FIRST_DAY = DaysFromCivil(FIRST_YEAR, 1, 1);

int64_t SecondsOf(const EFI_TIME& time) {
    int64_t days = DaysFromCivil(time.Year, time.Month, time.Day) - FIRST_DAY;
    return days * SECONDS_PER_DAY + time.Hour * 3600 + time.Minute * 60 + time.Second;
}

bool IsValidDate(const EFI_TIME& time) {
    if (time.Year < FIRST_YEAR || time.Year > LAST_YEAR || time.Month < 1 || time.Month > 12) {
        return false;
    }
    return time.Day >= 1 && time.Day <= DaysInMonth(time.Year, time.Month);
}

bool IsValidZone(const EFI_TIME& time) {
    // The unspecified zone is a marker outside the range of 1440 minutes either way, so it needs
    // its own test.
    bool zoneValid = time.TimeZone == EFI_UNSPECIFIED_TIMEZONE ||
                     (time.TimeZone >= -LARGEST_TIME_ZONE && time.TimeZone <= LARGEST_TIME_ZONE);
    return zoneValid && (time.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) == 0;
}

} // namespace

bool IsValidTime(const EFI_TIME& time) {
    if (!IsValidDate(time) || !IsValidZone(time)) {
        return false;
    }
    return time.Hour <= 23 && time.Minute <= 59 && time.Second <= 59 &&
           time.Nanosecond <= 999999999;
}

EFI_TIME DefaultStartTime() {
    EFI_TIME time{};
    time.Year = 2024;
    time.Month = 1;
    time.Day = 1;
    time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    return time;
}

RealTimeClock::RealTimeClock(const EFI_TIME& start, uint64_t startUnits) {
    if (setTime(start, startUnits) != EFI_SUCCESS) {
        FatalError("the real-time clock cannot start at %04u-%02u-%02u %02u:%02u:%02u", start.Year,
                   start.Month, start.Day, start.Hour, start.Minute, start.Second);
    }
}

EFI_STATUS RealTimeClock::setTime(const EFI_TIME& time, uint64_t nowUnits) {
    if (!IsValidTime(time)) {
        return EFI_INVALID_PARAMETER;
    }
    // Reached only with a valid time, so a refused setting changes no field.
    secondsAtSet_ = SecondsOf(time);
    unitsAtSet_ = nowUnits;
    timeZone_ = time.TimeZone;
    daylight_ = time.Daylight;
    return EFI_SUCCESS;
}

// Past the last day the clock can show it stays on its last second.
EFI_TIME RealTimeClock::timeAt(uint64_t nowUnits) const {
    // A reading from before the setting counts as no time passed, where the unsigned subtraction
    // would wrap. Fractions are dropped: 19999999 units are one second.
    uint64_t elapsed = nowUnits > unitsAtSet_ ? (nowUnits - unitsAtSet_) / UNITS_PER_SECOND : 0;
    int64_t last = (DaysFromCivil(LAST_YEAR, 12, 31) - FIRST_DAY + 1) * SECONDS_PER_DAY - 1;
    // Never negative, since setTime accepts no year after LAST_YEAR. Limiting the elapsed seconds
    // to it also keeps the cast and the sum below in range.
    uint64_t room = static_cast<uint64_t>(last - secondsAtSet_);
    int64_t seconds = secondsAtSet_ + static_cast<int64_t>(elapsed < room ? elapsed : room);
    int64_t days = seconds / SECONDS_PER_DAY;
    int64_t secondOfDay = seconds - days * SECONDS_PER_DAY;
    EFI_TIME time{};
    CivilFromDays(days + FIRST_DAY, time);
    time.Hour = static_cast<UINT8>(secondOfDay / 3600);
    time.Minute = static_cast<UINT8>(secondOfDay / 60 % 60);
    time.Second = static_cast<UINT8>(secondOfDay % 60);
    // Zone and daylight are handed back as they were set and never shift the hours.
    time.TimeZone = timeZone_;
    time.Daylight = daylight_;
    return time;
}

// A PC clock: one tick a second, 50 parts per million (in units of 1E-6 ppm), and a setting
// clears what lies below the second.
EFI_TIME_CAPABILITIES RealTimeClock::Capabilities() {
    return {1, 50000000, TRUE};
}

} // namespace host
