/*
 * Checks a calendar clock that holds no time source of its own: a caller passes the virtual time,
 * counted in SECOND units, both when it sets the clock and when it reads it. Table rows are fed to
 * the validity check, the setter and the reader, and the results are compared as text made by one
 * formatting helper. Most rows sit on a calendar or range boundary, since that is where date
 * arithmetic goes wrong. A row that must be refused also has to leave the earlier setting
 * readable.
 */
#include "platform/host/RealTimeClock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::RealTimeClock;

// Virtual time counts in units of 100 ns, so one second is ten million of them.
constexpr uint64_t SECOND = 10000000;

// Fields not named here stay zero, so Nanosecond and Daylight start out valid. TimeZone is set
// explicitly because zero would be a real offset, UTC, rather than no zone.
EFI_TIME Time(UINT16 year, UINT8 month, UINT8 day, UINT8 hour = 0, UINT8 minute = 0,
              UINT8 second = 0) {
    EFI_TIME time{};
    time.Year = year;
    time.Month = month;
    time.Day = day;
    time.Hour = hour;
    time.Minute = minute;
    time.Second = second;
    time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    return time;
}

// Nanosecond, TimeZone and Daylight are left out, so equal texts prove equality only down to the
// second; tests that care about the rest compare those fields themselves. The buffer holds even
// out-of-range fields: five digits of year and three for each other field take 25 characters.
std::string Text(const EFI_TIME& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.Year, time.Month,
                  time.Day, time.Hour, time.Minute, time.Second);
    return text;
}

TEST(RealTimeClockTest, ImpossibleTimesAreRefused) {
    struct Case {
        const char* what;
        EFI_TIME time;
        bool valid;
    };
    // Takes the time by value, so each row changes its own copy and base stays intact for the next
    // one.
    auto with = [](EFI_TIME time, auto change) {
        change(time);
        return time;
    };
    const EFI_TIME base = Time(2024, 6, 15, 12, 30, 45);
    // Rows come in pairs around a limit where they can. 1900 is divisible by 100 but not by 400
    // and so has no February 29, while 2000 has one. Zones are minutes from UTC, limited to a day
    // either way. Daylight is a bit set: 3 is both known bits, 4 is a bit outside them.
    const Case cases[] = {
        {"ordinary", base, true},
        {"leap day of a leap year", Time(2024, 2, 29), true},
        {"leap day of 2000", Time(2000, 2, 29), true},
        {"leap day of 2023", Time(2023, 2, 29), false},
        {"leap day of 1900", Time(1900, 2, 29), false},
        {"April 31", Time(2024, 4, 31), false},
        {"December 31", Time(2024, 12, 31, 23, 59, 59), true},
        {"day 0", Time(2024, 1, 0), false},
        {"day 32", Time(2024, 1, 32), false},
        {"month 0", Time(2024, 0, 1), false},
        {"month 13", Time(2024, 13, 1), false},
        {"first year", Time(1900, 1, 1), true},
        {"before the first year", Time(1899, 12, 31), false},
        {"last year", Time(9999, 12, 31), true},
        {"after the last year", Time(10000, 1, 1), false},
        {"hour 24", with(base, [](EFI_TIME& t) { t.Hour = 24; }), false},
        {"minute 60", with(base, [](EFI_TIME& t) { t.Minute = 60; }), false},
        {"second 60", with(base, [](EFI_TIME& t) { t.Second = 60; }), false},
        {"largest nanosecond", with(base, [](EFI_TIME& t) { t.Nanosecond = 999999999; }), true},
        {"a whole second of nanoseconds",
         with(base, [](EFI_TIME& t) { t.Nanosecond = 1000000000; }), false},
        {"zone -1440", with(base, [](EFI_TIME& t) { t.TimeZone = -1440; }), true},
        {"zone 1441", with(base, [](EFI_TIME& t) { t.TimeZone = 1441; }), false},
        {"zone -1441", with(base, [](EFI_TIME& t) { t.TimeZone = -1441; }), false},
        {"both daylight flags", with(base, [](EFI_TIME& t) { t.Daylight = 3; }), true},
        {"unknown daylight flag", with(base, [](EFI_TIME& t) { t.Daylight = 4; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host::IsValidTime(c.time), c.valid);
        // A fresh clock for each row, so a refused time can be compared with base and not with
        // what an earlier row set.
        RealTimeClock clock(base);
        EXPECT_EQ(clock.setTime(c.time, 0), c.valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
        EXPECT_EQ(Text(clock.timeAt(0)), c.valid ? Text(c.time) : Text(base))
            << "a refused time leaves the clock alone";
    }
}

TEST(RealTimeClockTest, TheClockRunsWithTheVirtualClockAcrossTheCalendar) {
    struct Case {
        EFI_TIME start;
        uint64_t elapsedSeconds;
        const char* expected;
    };
    // Ten times 365 days from 2024-01-01 pass the leap days of 2024, 2028 and 2032, so the clock
    // lands three days short of 2034, on 2033-12-29. The last row runs past the end of year 9999
    // and must stop at its final second instead of rolling over.
    const Case cases[] = {
        {Time(2024, 1, 1), 90, "2024-01-01 00:01:30"},
        {Time(2024, 2, 28, 23, 59, 59), 1, "2024-02-29 00:00:00"},
        {Time(2023, 2, 28, 23, 59, 59), 1, "2023-03-01 00:00:00"},
        {Time(2100, 2, 28, 12), 86400, "2100-03-01 12:00:00"},
        {Time(1999, 12, 31, 23, 59, 59), 1, "2000-01-01 00:00:00"},
        {Time(1900, 1, 1), 366ull * 86400, "1901-01-02 00:00:00"},
        {Time(2024, 1, 1), 365ull * 86400 * 10, "2033-12-29 00:00:00"},
        {Time(9999, 12, 31, 23, 59, 58), 100, "9999-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.start));
        RealTimeClock clock(c.start, 5 * SECOND);
        // The clock was set at virtual second 5, so only time after that counts. One unit less
        // than a further second is added to show that fractions are dropped: 90 seconds plus
        // 9999999 units still reads 00:01:30.
        EXPECT_EQ(Text(clock.timeAt(5 * SECOND + c.elapsedSeconds * SECOND + SECOND - 1)),
                  c.expected);
        // Virtual time 0 lies before the setting at second 5; an unsigned difference would wrap to
        // a huge elapsed time, so the start is expected instead.
        EXPECT_EQ(Text(clock.timeAt(0)), Text(c.start)) << "never before its setting";
    }
}

TEST(RealTimeClockTest, SettingKeepsTheZoneAndClearsWhatLiesBelowTheSecond) {
    RealTimeClock clock(host::DefaultStartTime());
    EXPECT_EQ(Text(clock.timeAt(0)), "2024-01-01 00:00:00");
    EFI_TIME time = Time(2025, 3, 9, 8, 7, 6);
    // Half a second that must be dropped: were it kept, the reading one second later would show it
    // in Nanosecond.
    time.Nanosecond = 500000000;
    time.TimeZone = -60;
    time.Daylight = host::EFI_TIME_ADJUST_DAYLIGHT;
    ASSERT_EQ(clock.setTime(time, 7 * SECOND), EFI_SUCCESS);
    // Set at second 7 and read at second 8, so one second has passed. The zone and the daylight
    // flag come back as stored and do not shift the hour.
    EFI_TIME read = clock.timeAt(8 * SECOND);
    EXPECT_EQ(Text(read), "2025-03-09 08:07:07");
    EXPECT_EQ(read.Nanosecond, 0u);
    EXPECT_EQ(read.TimeZone, -60);
    EXPECT_EQ(read.Daylight, host::EFI_TIME_ADJUST_DAYLIGHT);
    EFI_TIME_CAPABILITIES capabilities = RealTimeClock::Capabilities();
    EXPECT_EQ(capabilities.Resolution, 1u);
    EXPECT_EQ(capabilities.SetsToZero, TRUE);
}

// A bad start ends the process instead of returning a status, as a constructor has none to return;
// the death test runs it in a child process.
TEST(RealTimeClockDeathTest, AnImpossibleStartEndsTheRun) {
    EXPECT_DEATH(RealTimeClock(Time(2023, 2, 29)), "cannot start at 2023-02-29");
}

} // namespace
