/*
 * Checks that starting a timer event creates an event of the right kind, arms it and hands it
 * back, and that stopping one closes it and clears the caller's pointer. The fixture replaces two
 * entries of the boot services table with ServiceSpy's versions, which either return a preset
 * failure or pass the call on to the routine saved from the table. Tests move the host firmware's
 * clock themselves, so tick counts are exact. The spy's state is static and outlives a test, so
 * SetUp resets both statuses and TearDown puts the table back.
 */
#include "console/TimerEvents.h"

#include "core/Globals.h"
#include "platform/host/Events.h"
#include "tests/support/HostTest.h"

#include <gtest/gtest.h>

namespace {

// EFI timers count in units of 100 ns, so 10000 of them make one millisecond.
constexpr UINT64 MILLISECOND = 10000;

// Stands between the driver and the firmware's CreateEvent and SetTimer, to see what they are
// asked and to make them fail.
struct ServiceSpy {
    static inline EFI_CREATE_EVENT realCreateEvent = nullptr;
    static inline EFI_SET_TIMER realSetTimer = nullptr;
    static inline UINT32 createdType = 0;
    static inline EFI_TPL createdTpl = 0;
    static inline EFI_STATUS createStatus = EFI_SUCCESS;
    static inline EFI_STATUS setTimerStatus = EFI_SUCCESS;

    static EFI_STATUS EFIAPI CreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                                         VOID* context, EFI_EVENT* event) {
        // Noted before the status check, so the arguments of a call that is made to fail are
        // recorded too.
        createdType = type;
        createdTpl = tpl;
        if (createStatus != EFI_SUCCESS) {
            return createStatus;
        }
        return realCreateEvent(type, tpl, notify, context, event);
    }

    static EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 time) {
        if (setTimerStatus != EFI_SUCCESS) {
            return setTimerStatus;
        }
        return realSetTimer(event, type, time);
    }
};

class TimerEventsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The real routines have to be saved before the table is overwritten. Saved afterwards,
        // they would be the spy's own and each call would recurse without end.
        ServiceSpy::realCreateEvent = BootServices->CreateEvent;
        ServiceSpy::realSetTimer = BootServices->SetTimer;
        ServiceSpy::createStatus = EFI_SUCCESS;
        ServiceSpy::setTimerStatus = EFI_SUCCESS;
        BootServices->CreateEvent = ServiceSpy::CreateEvent;
        BootServices->SetTimer = ServiceSpy::SetTimer;
    }

    void TearDown() override {
        // Restored before the base class tears down, so its cleanup meets the real services.
        BootServices->CreateEvent = ServiceSpy::realCreateEvent;
        BootServices->SetTimer = ServiceSpy::realSetTimer;
        HostTest::TearDown();
    }

    static size_t LiveEvents() { return host::EventQueue::Current().eventCount(); }
};

void EFIAPI CountTicks(EFI_EVENT, VOID* context) {
    ++*static_cast<int*>(context);
}

TEST_F(TimerEventsTest, APeriodicTimerWithANotifyFunctionSignalsItsContext) {
    int ticks = 0;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(
        StartTimerEvent(&event, CountTicks, &ticks, TimerPeriodic, 100 * MILLISECOND, TPL_CALLBACK),
        EFI_SUCCESS);
    EXPECT_EQ(ServiceSpy::createdType, EVT_TIMER | EVT_NOTIFY_SIGNAL);
    EXPECT_EQ(ServiceSpy::createdTpl, TPL_CALLBACK);
    ASSERT_NE(event, nullptr);
    // The period is 100 ms, so 350 ms covers the expiries at 100, 200 and 300 ms and the remaining
    // 50 ms adds no tick.
    firmware().advanceClock(350 * MILLISECOND);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(StopTimerEvent(&event), EFI_SUCCESS);
    EXPECT_EQ(event, nullptr);
    firmware().advanceClock(500 * MILLISECOND);
    EXPECT_EQ(ticks, 3) << "a stopped timer stays silent";
}

TEST_F(TimerEventsTest, ATimerWithoutNotifyFunctionIsOnlyChecked) {
    EFI_EVENT event = nullptr;
    ASSERT_EQ(
        StartTimerEvent(&event, nullptr, nullptr, TimerRelative, 10 * MILLISECOND, TPL_CALLBACK),
        EFI_SUCCESS);
    // EVT_NOTIFY_SIGNAL has to be absent here, because CheckEvent refuses events of that type.
    EXPECT_EQ(ServiceSpy::createdType, EVT_TIMER);
    EXPECT_EQ(BootServices->CheckEvent(event), EFI_NOT_READY);
    firmware().advanceClock(10 * MILLISECOND);
    EXPECT_EQ(BootServices->CheckEvent(event), EFI_SUCCESS);
    size_t before = LiveEvents();
    StopTimerEvent(&event);
    EXPECT_EQ(LiveEvents(), before - 1);
}

TEST_F(TimerEventsTest, FailuresAreReturnedAndLeaveNoEventBehind) {
    struct Case {
        const char* name;
        EFI_STATUS createStatus;
        EFI_STATUS setTimerStatus;
    };
    const Case cases[] = {
        {"CreateEvent fails", EFI_OUT_OF_RESOURCES, EFI_SUCCESS},
        {"SetTimer fails", EFI_SUCCESS, EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceSpy::createStatus = c.createStatus;
        ServiceSpy::setTimerStatus = c.setTimerStatus;
        size_t before = LiveEvents();
        EFI_EVENT event = nullptr;
        // A failed creation decides the result, since there is then no event to arm. In the second
        // row creation succeeds and SetTimer's EFI_INVALID_PARAMETER comes through.
        EFI_STATUS expected = c.createStatus != EFI_SUCCESS ? c.createStatus : c.setTimerStatus;
        EXPECT_EQ(
            StartTimerEvent(&event, CountTicks, nullptr, TimerPeriodic, MILLISECOND, TPL_CALLBACK),
            expected);
        EXPECT_EQ(event, nullptr);
        // In the second row the real event already exists when SetTimer fails, so an unchanged
        // count means it was closed again.
        EXPECT_EQ(LiveEvents(), before);
    }
}

TEST_F(TimerEventsTest, StoppingNothingSucceeds) {
    // A null address and the address of a null event both count as nothing to stop.
    EXPECT_EQ(StopTimerEvent(nullptr), EFI_SUCCESS);
    EFI_EVENT none = nullptr;
    EXPECT_EQ(StopTimerEvent(&none), EFI_SUCCESS);
    EXPECT_EQ(none, nullptr);
}

} // namespace
