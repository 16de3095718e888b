// What the date and time control tests share: the host's real-time clock set to a known moment
// (the virtual clock stands still while a test runs), a clock that reports whatever a test puts
// in it and refuses every setting, for the readings a broken clock gives, and the scripted keys.
#pragma once

#include "efi/SimpleTextInput.h"
#include "tests/ui/controls/ControlTestSupport.h"

#include <vector>

struct ClockPress {
    UINT16 scanCode;
    CHAR16 character;
};
constexpr ClockPress CLOCK_ENTER = {0, 0x0D};
constexpr ClockPress CLOCK_TAB = {0, u'\t'};
constexpr ClockPress CLOCK_ESCAPE = {SCAN_ESC, 0};
constexpr ClockPress CLOCK_PLUS = {0, u'+'};
constexpr ClockPress CLOCK_MINUS = {0, u'-'};
constexpr ClockPress CLOCK_DOWN = {SCAN_DOWN, 0};
constexpr ClockPress Digit(CHAR16 character) {
    return {0, character};
}

inline EFI_TIME ClockTime(UINT16 year, UINT8 month, UINT8 day, UINT8 hour = 0, UINT8 minute = 0,
                          UINT8 second = 0) {
    EFI_TIME time = {};
    time.Year = year;
    time.Month = month;
    time.Day = day;
    time.Hour = hour;
    time.Minute = minute;
    time.Second = second;
    time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    return time;
}

class ClockControlTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        realGetTime_ = RuntimeServices->GetTime;
        realSetTime_ = RuntimeServices->SetTime;
    }
    void TearDown() override {
        RuntimeServices->GetTime = realGetTime_;
        RuntimeServices->SetTime = realSetTime_;
        ControlTest::TearDown();
    }

    static void SetClock(EFI_TIME time) { ASSERT_EQ(RuntimeServices->SetTime(&time), EFI_SUCCESS); }
    static EFI_TIME Clock() {
        EFI_TIME time = {};
        EXPECT_EQ(RuntimeServices->GetTime(&time, nullptr), EFI_SUCCESS);
        return time;
    }

    // From here on the clock reports `time` and refuses every SetTime, counting the attempts.
    static void BreakClock(EFI_TIME time) {
        brokenTime = time;
        refusedSettings = 0;
        RuntimeServices->GetTime = BrokenGetTime;
        RuntimeServices->SetTime = RefusingSetTime;
    }

    static EFI_STATUS Press(Control* control, ClockPress press) {
        return Key(control, press.scanCode, press.character);
    }

    static inline EFI_TIME brokenTime = {};
    static inline UINTN refusedSettings = 0;

private:
    static EFI_STATUS EFIAPI BrokenGetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES*) {
        *time = brokenTime;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI RefusingSetTime(EFI_TIME*) {
        refusedSettings++;
        return EFI_INVALID_PARAMETER;
    }

    EFI_GET_TIME realGetTime_ = nullptr;
    EFI_SET_TIME realSetTime_ = nullptr;
};
