/*
 * Checks the host's event services: priorities, notifications, timers, groups, waits and the
 * clock. The fixture fills a boot services table, and its functions work on the newest EventQueue
 * alive, here the fixture's own. Events made with Make append their name and priority to a shared
 * log, so most checks on order compare that log with an expected list. Time is virtual unless the
 * wall clock is switched on, and moves through advance, Stall and WaitForEvent. The later tests
 * run the same waits against the whole firmware with its keyboard, and end with faults that must
 * stop the process.
 */
#include "platform/host/Events.h"

#include "platform/host/TextInput.h"
#include "tests/support/HostTest.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using host::EventQueue;
using host::TIMER_TICK_UNITS;

// The clock counts in units of 100 ns, as EFI timers do, while Stall takes microseconds.
constexpr uint64_t MILLISECOND = 10000;
constexpr uint64_t SECOND = 10000000;

// The two groups differ in their last byte only, so a comparison that stops short would merge
// them.
constexpr EFI_GUID GROUP_A = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID GROUP_B = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};

// Every test goes through the filled service table, as the driver does.
class EventsTest : public ::testing::Test {
protected:
    // The context handed to Notify. It carries the fixture pointer because an EFI notification is
    // a plain function with no object of its own.
    struct Probe {
        EventsTest* test;
        std::string name;
        std::function<void(EFI_EVENT)> action;
    };

    EventsTest() { host::FillEventServices(&bs); }

    // Notifications log "name@tpl" and then do the probe's action.
    static VOID EFIAPI Notify(EFI_EVENT event, VOID* context) {
        auto* probe = static_cast<Probe*>(context);
        EventsTest* test = probe->test;
        // Logged before the action runs, so whatever the action sets off appears after this entry.
        // The level recorded is the one in force during the call, not the one asked for at
        // creation.
        test->log.push_back(probe->name + "@" + std::to_string(test->queue.currentTpl()));
        if (probe->action) {
            probe->action(event);
        }
    }

    EFI_EVENT Make(UINT32 type, EFI_TPL tpl, std::string name,
                   std::function<void(EFI_EVENT)> action = {}, const EFI_GUID* group = nullptr) {
        // The probe must be stored before the event is created, since the event keeps the address
        // of the stored element as its context.
        probes.push_back({this, std::move(name), std::move(action)});
        EFI_EVENT event = nullptr;
        EXPECT_EQ(bs.CreateEventEx(type, tpl, Notify, &probes.back(), group, &event), EFI_SUCCESS);
        return event;
    }
    // An event without a notification, whose state is seen only through CheckEvent or
    // WaitForEvent. With EVT_TIMER it can be armed as well.
    EFI_EVENT MakePlain(UINT32 type = 0) {
        EFI_EVENT event = nullptr;
        EXPECT_EQ(bs.CreateEvent(type, 0, nullptr, nullptr, &event), EFI_SUCCESS);
        return event;
    }

    EventQueue queue;
    EFI_BOOT_SERVICES bs{};
    std::vector<std::string> log;
    // A deque, because push_back leaves the addresses of earlier elements valid. In a vector,
    // growth would move the probes and leave the events with dangling contexts.
    std::deque<Probe> probes;
};

using Log = std::vector<std::string>;

VOID EFIAPI NoOp(EFI_EVENT, VOID*) {}

TEST_F(EventsTest, CreateEventChecksTypeFunctionAndPriority) {
    struct Case {
        UINT32 type;
        EFI_TPL tpl;
        bool function;
        const EFI_GUID* group;
        EFI_STATUS expected;
    };
    // The refused rows each break one rule: wait and signal notification together, a notification
    // type without a function, a priority at the application or high level for a notification, an
    // unknown type bit, and an explicit group for a type that already implies one.
    const Case cases[] = {
        {0, 0, false, nullptr, EFI_SUCCESS},
        {EVT_TIMER, 0, false, nullptr, EFI_SUCCESS},
        {EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, nullptr, EFI_SUCCESS},
        {EVT_TIMER | EVT_NOTIFY_WAIT, TPL_NOTIFY, true, nullptr, EFI_SUCCESS},
        {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, &GROUP_A, EFI_SUCCESS},
        {EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, true, nullptr, EFI_SUCCESS},
        {EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, true, nullptr, EFI_SUCCESS},
        {EVT_RUNTIME | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, nullptr, EFI_SUCCESS},
        {EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, nullptr, EFI_INVALID_PARAMETER},
        {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, nullptr, EFI_INVALID_PARAMETER},
        {EVT_NOTIFY_WAIT, TPL_APPLICATION, true, nullptr, EFI_INVALID_PARAMETER},
        {EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL, true, nullptr, EFI_INVALID_PARAMETER},
        {0x00000400, 0, false, nullptr, EFI_INVALID_PARAMETER},
        {EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, true, &GROUP_A, EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type << " tpl " << c.tpl);
        EFI_EVENT event = nullptr;
        EFI_STATUS status =
            bs.CreateEventEx(c.type, c.tpl, c.function ? NoOp : nullptr, nullptr, c.group, &event);
        EXPECT_EQ(status, c.expected);
        // A refused call must leave the handle as it was, here null.
        EXPECT_EQ(event != nullptr, c.expected == EFI_SUCCESS);
    }
    EXPECT_EQ(bs.CreateEvent(0, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, NotificationsRunHighestPriorityFirstAndInSignallingOrderWithinOne) {
    EFI_EVENT callbackA = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "cbA");
    EFI_EVENT notifyA = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "nA");
    EFI_EVENT callbackB = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "cbB");
    EFI_EVENT notifyB = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "nB");
    // At the high level every notification in the test is masked, so the four signals below only
    // queue.
    EFI_TPL old = bs.RaiseTPL(TPL_HIGH_LEVEL);
    EXPECT_EQ(old, TPL_APPLICATION);
    // The signalling order differs from the creation order on purpose: B comes before A within
    // each priority, and the log must show the same.
    for (EFI_EVENT event : {callbackB, notifyB, callbackA, notifyA}) {
        EXPECT_EQ(bs.SignalEvent(event), EFI_SUCCESS);
    }
    EXPECT_TRUE(log.empty()) << "nothing runs while the priority masks it";
    bs.RestoreTPL(old);
    EXPECT_EQ(log, (Log{"nB@16", "nA@16", "cbB@8", "cbA@8"}));
    EXPECT_EQ(queue.currentTpl(), TPL_APPLICATION);
}

TEST_F(EventsTest, RestoringToAMiddleLevelRunsOnlyWhatLiesAboveIt) {
    EFI_EVENT callback = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "cb");
    EFI_EVENT notify = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "n");
    EFI_TPL outer = bs.RaiseTPL(TPL_CALLBACK);
    // inner receives TPL_CALLBACK, the level in force before this second raise. Going back to it
    // lets the event at 16 run but holds the one at 8, because a notification needs a level
    // strictly above the current one.
    EFI_TPL inner = bs.RaiseTPL(TPL_HIGH_LEVEL);
    bs.SignalEvent(callback);
    bs.SignalEvent(notify);
    bs.RestoreTPL(inner);
    EXPECT_EQ(log, (Log{"n@16"}));
    bs.RestoreTPL(outer);
    EXPECT_EQ(log, (Log{"n@16", "cb@8"}));
}

TEST_F(EventsTest, SignalBelowTheEventsLevelRunsItBeforeSignalReturns) {
    EFI_EVENT callback = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "cb");
    bs.SignalEvent(callback);
    EXPECT_EQ(log, (Log{"cb@8"}));
    // Signalling again after it ran queues it again; twice before it runs queues it once.
    EFI_TPL old = bs.RaiseTPL(TPL_NOTIFY);
    bs.SignalEvent(callback);
    bs.SignalEvent(callback);
    bs.RestoreTPL(old);
    EXPECT_EQ(log, (Log{"cb@8", "cb@8"}));
}

TEST_F(EventsTest, ANotificationInterruptsOnlyForHigherLevels) {
    EFI_EVENT notify = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "n");
    EFI_EVENT later = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "later");
    // The body runs at level 8. Signalling \"later\", also 8, only queues it until this
    // notification has returned, while \"n\" at 16 runs inside the SignalEvent call and so is
    // logged before \"outer-end\".
    EFI_EVENT outer = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "outer", [&](EFI_EVENT) {
        bs.SignalEvent(later);
        bs.SignalEvent(notify);
        log.push_back("outer-end");
    });
    bs.SignalEvent(outer);
    EXPECT_EQ(log, (Log{"outer@8", "n@16", "outer-end", "later@8"}));
}

TEST_F(EventsTest, AnEventSignalledDuringItsOwnNotificationRunsAgain) {
    int runs = 0;
    EFI_EVENT self = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "self", [&](EFI_EVENT event) {
        // The event must no longer count as queued once its notification has started, or this
        // signal would be merged into the one being served and lost. Runs one and two signal
        // again, the third stops the chain.
        if (++runs < 3) {
            bs.SignalEvent(event);
        }
    });
    bs.SignalEvent(self);
    EXPECT_EQ(runs, 3);
}

// Timers due at one moment are signalled together, so their notifications run by priority, and
// in arming order within one priority.
TEST_F(EventsTest, TimersFireInTriggerOrderAndTogetherWhenDueAtOnce) {
    EFI_EVENT late = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "late");
    EFI_EVENT tieLast = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "tie3");
    EFI_EVENT tieHigh = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "tie2");
    EFI_EVENT tieFirst = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "tie1");
    EFI_EVENT early = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "early");
    // Arming order is the reverse of creation order for the timers that tie, so the log can tell
    // which of the two decides.
    bs.SetTimer(late, TimerRelative, 3 * SECOND);
    bs.SetTimer(tieFirst, TimerRelative, 2 * SECOND);
    bs.SetTimer(tieHigh, TimerRelative, 2 * SECOND);
    bs.SetTimer(tieLast, TimerRelative, 2 * SECOND);
    bs.SetTimer(early, TimerRelative, 1 * SECOND);
    // One unit short of two seconds, which shows that a timer does not fire early.
    queue.advance(2 * SECOND - 1);
    EXPECT_EQ(log, (Log{"early@8"}));
    // A single advance passes two separate due times. tie2 was armed second but runs first of the
    // three because of its higher priority, and \"late\" follows a second later.
    queue.advance(10 * SECOND);
    EXPECT_EQ(log, (Log{"early@8", "tie2@16", "tie1@8", "tie3@8", "late@8"}));
    // The clock goes on to the end of the requested span, beyond the last timer: 2 s less one
    // unit, plus 10 s.
    EXPECT_EQ(queue.now(), 12 * SECOND - 1);
    EXPECT_FALSE(queue.nextTimerDue().has_value()) << "one-shot timers disarm";
}

TEST_F(EventsTest, TimerDelaysAndPeriods) {
    struct Case {
        EFI_TIMER_DELAY type;
        uint64_t trigger;
        uint64_t span;
        int expectedRuns;
    };
    // A timer due exactly at the end of the span counts: periods of 100 ms give 10 runs in one
    // second and 9 in one unit less. A trigger of 0 stands for one tick, so the periodic timer
    // runs 5 times in 5 ticks and the relative one needs a full tick.
    const Case cases[] = {
        {TimerPeriodic, 100 * MILLISECOND, SECOND, 10},
        {TimerPeriodic, 100 * MILLISECOND, SECOND - 1, 9},
        {TimerPeriodic, 0, 5 * TIMER_TICK_UNITS, 5},
        {TimerRelative, 0, TIMER_TICK_UNITS - 1, 0},
        {TimerRelative, 0, TIMER_TICK_UNITS, 1},
        {TimerRelative, 500 * MILLISECOND, SECOND, 1},
        {TimerCancel, 0, SECOND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " trigger " << c.trigger);
        int runs = 0;
        EFI_EVENT timer =
            Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "t", [&runs](EFI_EVENT) { runs++; });
        // Armed first so that the next call has something to replace. Were this period left
        // running, the cancelled timer would still fire 142 times in its second.
        bs.SetTimer(timer, TimerPeriodic, 7 * MILLISECOND);
        EXPECT_EQ(bs.SetTimer(timer, c.type, c.trigger), EFI_SUCCESS) << "replaces the setting";
        queue.advance(c.span);
        EXPECT_EQ(runs, c.expectedRuns);
        // The action refers to this round's runs variable, and the clock carries on into the next
        // case, so the timer must be gone before the round ends.
        bs.CloseEvent(timer);
    }
}

TEST_F(EventsTest, SetTimerRefusesWhatIsNoTimer) {
    EFI_EVENT plain = MakePlain();
    EFI_EVENT timer = MakePlain(EVT_TIMER);
    EXPECT_EQ(bs.SetTimer(plain, TimerRelative, SECOND), EFI_INVALID_PARAMETER);
    // The value 3 lies just past TimerRelative, the last valid delay type.
    EXPECT_EQ(bs.SetTimer(timer, static_cast<EFI_TIMER_DELAY>(3), SECOND), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs.SetTimer(nullptr, TimerRelative, SECOND), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, TimersDueWhileMaskedCoalesceIntoOneNotification) {
    int runs = 0;
    EFI_EVENT tick =
        Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "tick", [&runs](EFI_EVENT) { runs++; });
    bs.SetTimer(tick, TimerPeriodic, 100 * MILLISECOND);
    EFI_TPL old = bs.RaiseTPL(TPL_NOTIFY);
    // Ten periods elapse while the level masks the event. The first queues it and the other nine
    // find it queued already, so lowering the level gives a single run.
    queue.advance(SECOND);
    EXPECT_EQ(runs, 0);
    bs.RestoreTPL(old);
    EXPECT_EQ(runs, 1);
}

TEST_F(EventsTest, NotificationsSeeTheClockAtTheirTriggerTimeAndMayStall) {
    std::vector<uint64_t> seen;
    EFI_EVENT tick = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "tick", [&](EFI_EVENT) {
        seen.push_back(queue.now());
        bs.Stall(30000);
    });
    bs.SetTimer(tick, TimerPeriodic, 100 * MILLISECOND);
    // The stall spans 250 ms. Ticks come at 100 and 200 ms, each holding the clock for 30 ms more,
    // to 130 and 230. That time counts towards the outer stall, which therefore ends at 250 and
    // not at 310.
    EXPECT_EQ(bs.Stall(250000), EFI_SUCCESS);
    // The stall inside each notification moves the clock on without undoing the period.
    EXPECT_EQ(seen, (std::vector<uint64_t>{100 * MILLISECOND, 200 * MILLISECOND}));
    EXPECT_EQ(queue.now(), 250 * MILLISECOND);
}

TEST_F(EventsTest, WaitForEventJumpsToTheNextTimerAndReturnsTheFirstSignalled) {
    EFI_EVENT never = MakePlain();
    EFI_EVENT slow = MakePlain(EVT_TIMER);
    EFI_EVENT fast = MakePlain(EVT_TIMER);
    bs.SetTimer(slow, TimerRelative, 2 * SECOND);
    bs.SetTimer(fast, TimerRelative, 2 * SECOND);
    // slow and fast fall due at the same moment, so the position in this array decides which is
    // reported: index 1 first, then index 2 on the second call without more waiting.
    EFI_EVENT events[] = {never, slow, fast};
    UINTN index = 99;
    EXPECT_EQ(bs.WaitForEvent(3, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(queue.now(), 2 * SECOND);
    // Only the event returned is cleared.
    EXPECT_EQ(bs.WaitForEvent(3, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 2u);
    // The second wait has consumed the signal of this event, and its timer was a one-shot.
    EXPECT_EQ(bs.CheckEvent(fast), EFI_NOT_READY);
}

TEST_F(EventsTest, WaitForEventRefusesBadCalls) {
    EFI_EVENT plain = MakePlain();
    EFI_EVENT signalType = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "s");
    EFI_EVENT closed = MakePlain();
    bs.CloseEvent(closed);
    bs.SignalEvent(plain);
    UINTN index = 99;
    // The event that cannot be waited on stands first, so the call fails there although the second
    // entry is already signalled. The index is overwritten with the position of the offender.
    EFI_EVENT withSignalType[] = {signalType, plain};
    EXPECT_EQ(bs.WaitForEvent(2, withSignalType, &index), EFI_INVALID_PARAMETER);
    EXPECT_EQ(index, 0u);
    EFI_EVENT withClosed[] = {closed};
    EXPECT_EQ(bs.WaitForEvent(1, withClosed, &index), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs.WaitForEvent(0, withSignalType, &index), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs.WaitForEvent(1, &plain, nullptr), EFI_INVALID_PARAMETER);
    // Waiting is allowed at the application level only. Anything higher is refused, even for an
    // event that is already signalled.
    EFI_TPL old = bs.RaiseTPL(TPL_CALLBACK);
    EXPECT_EQ(bs.WaitForEvent(1, &plain, &index), EFI_UNSUPPORTED);
    bs.RestoreTPL(old);
    EXPECT_EQ(bs.WaitForEvent(1, &plain, &index), EFI_SUCCESS) << "the refusals left it signalled";
}

TEST_F(EventsTest, CheckEventReportsAndClearsTheSignal) {
    EFI_EVENT plain = MakePlain();
    EXPECT_EQ(bs.CheckEvent(plain), EFI_NOT_READY);
    bs.SignalEvent(plain);
    // Signals are a state and not a count: two of them satisfy one check, and the next finds
    // nothing.
    bs.SignalEvent(plain);
    EXPECT_EQ(bs.CheckEvent(plain), EFI_SUCCESS);
    EXPECT_EQ(bs.CheckEvent(plain), EFI_NOT_READY);
    EXPECT_EQ(bs.CheckEvent(Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "s")), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, CheckingANotifyWaitEventRunsItsNotificationFirst) {
    bool ready = false;
    // Checking an event of this type queues its notification, which may signal the event in turn.
    // The flag lets the test decide whether it does.
    EFI_EVENT poll = Make(EVT_NOTIFY_WAIT, TPL_NOTIFY, "poll", [&](EFI_EVENT event) {
        if (ready) {
            bs.SignalEvent(event);
        }
    });
    EXPECT_EQ(bs.CheckEvent(poll), EFI_NOT_READY);
    ready = true;
    EXPECT_EQ(bs.CheckEvent(poll), EFI_SUCCESS);
    EXPECT_EQ(log, (Log{"poll@16", "poll@16"}));
    // At its own level the notification must wait, so the check cannot see a signal yet.
    EFI_TPL old = bs.RaiseTPL(TPL_NOTIFY);
    EXPECT_EQ(bs.CheckEvent(poll), EFI_NOT_READY);
    EXPECT_EQ(log.size(), 2u);
    bs.RestoreTPL(old);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(bs.CheckEvent(poll), EFI_SUCCESS) << "the late notification signalled it";
}

TEST_F(EventsTest, SignallingOneGroupMemberSignalsEveryMember) {
    EFI_EVENT first = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "a1", {}, &GROUP_A);
    // At a higher priority than the member that gets signalled, so the log shows that the whole
    // group is queued before any notification runs.
    Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "a2", {}, &GROUP_A);
    Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "b", {}, &GROUP_B);
    Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "loner");
    EFI_EVENT waiter = nullptr;
    // A member without a notification still takes the group's signal, which only CheckEvent can
    // show.
    bs.CreateEventEx(0, 0, nullptr, nullptr, &GROUP_A, &waiter);
    EFI_EVENT gone = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "gone", {}, &GROUP_A);
    // Closing removes the event from its group, so \"gone\" must not appear in the log.
    bs.CloseEvent(gone);
    bs.SignalEvent(first);
    EXPECT_EQ(log, (Log{"a2@16", "a1@8"}));
    EXPECT_EQ(bs.CheckEvent(waiter), EFI_SUCCESS);
}

TEST_F(EventsTest, ExitBootServicesTypeJoinsItsGroup) {
    // No group is passed, because the type itself puts the event into the exit group. It was
    // created first and also runs first, though the signal names the other member.
    Make(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, "legacy");
    EFI_EVENT member =
        Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "member", {}, &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES);
    bs.SignalEvent(member);
    EXPECT_EQ(log, (Log{"legacy@8", "member@8"}));
}

TEST_F(EventsTest, ClosingEndsAQueuedNotificationAndTheHandle) {
    EFI_EVENT queued = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "queued");
    // The raised level keeps the notification in the queue long enough for the event to be closed
    // under it.
    EFI_TPL old = bs.RaiseTPL(TPL_NOTIFY);
    bs.SignalEvent(queued);
    EXPECT_EQ(bs.CloseEvent(queued), EFI_SUCCESS);
    bs.RestoreTPL(old);
    EXPECT_TRUE(log.empty());
    // A new event is made before the old handle is tried again, so that a slot or address used a
    // second time would be caught if it brought the stale handle back to life. It is also the one
    // event counted at the end.
    MakePlain();
    EXPECT_EQ(bs.CloseEvent(queued), EFI_INVALID_PARAMETER) << "a stale handle names nothing";
    EXPECT_EQ(bs.SignalEvent(queued), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs.CheckEvent(queued), EFI_INVALID_PARAMETER);
    EXPECT_EQ(queue.eventCount(), 1u);
}

TEST_F(EventsTest, ANotificationMayCloseItsOwnEvent) {
    EFI_EVENT timer = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "once",
                           [&](EFI_EVENT event) { EXPECT_EQ(bs.CloseEvent(event), EFI_SUCCESS); });
    bs.SetTimer(timer, TimerPeriodic, MILLISECOND);
    // A second holds 1000 periods. The single log entry shows that closing also ended the timer,
    // although its own notification was still running.
    queue.advance(SECOND);
    EXPECT_EQ(log, (Log{"once@8"}));
    EXPECT_EQ(queue.eventCount(), 0u);
}

TEST_F(EventsTest, AWaitThatCannotFinishAsksTheIdleHook) {
    EFI_EVENT key = MakePlain();
    int calls = 0;
    // No timer is armed, so time alone can never end the wait. The hook is asked instead, and by
    // returning true it says that something has changed and the wait should look again.
    queue.setIdleHook([&]() {
        calls++;
        queue.advance(5 * SECOND);
        bs.SignalEvent(key);
        return true;
    });
    UINTN index = 99;
    EXPECT_EQ(bs.WaitForEvent(1, &key, &index), EFI_SUCCESS);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(queue.now(), 5 * SECOND);
}

TEST_F(EventsTest, StallAndMonotonicCount) {
    EXPECT_EQ(bs.Stall(1500), EFI_SUCCESS);
    EXPECT_EQ(queue.now(), 15000u);
    UINT64 first = 0;
    UINT64 second = 0;
    EXPECT_EQ(bs.GetNextMonotonicCount(&first), EFI_SUCCESS);
    EXPECT_EQ(bs.GetNextMonotonicCount(&second), EFI_SUCCESS);
    EXPECT_GT(second, first);
    EXPECT_EQ(bs.GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs.SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
}

TEST_F(EventsTest, TheWallClockMovesTheClockWithRealTime) {
    queue.setWallClock(true);
    // Real time may run longer than asked, so these checks can only give lower bounds.
    EXPECT_EQ(bs.Stall(20000), EFI_SUCCESS);
    EXPECT_GE(queue.now(), 20 * MILLISECOND);
    EFI_EVENT timer = MakePlain(EVT_TIMER);
    bs.SetTimer(timer, TimerRelative, 10 * MILLISECOND);
    uint64_t armed = queue.now();
    UINTN index = 99;
    EXPECT_EQ(bs.WaitForEvent(1, &timer, &index), EFI_SUCCESS);
    EXPECT_GE(queue.now(), armed + 10 * MILLISECOND);
    queue.setWallClock(false);
    uint64_t stopped = queue.now();
    bs.Stall(1000);
    EXPECT_EQ(queue.now(), stopped + 10000) << "back on virtual time";
}

TEST_F(EventsTest, TheNewestQueueServesUntilItGoes) {
    {
        // The table functions take no queue argument and use the newest one. When this queue is
        // destroyed at the end of the block, the fixture's queue takes over again.
        EventQueue newer;
        MakePlain();
        EXPECT_EQ(newer.eventCount(), 1u);
        EXPECT_EQ(queue.eventCount(), 0u);
    }
    MakePlain();
    EXPECT_EQ(queue.eventCount(), 1u);
}

// The firmware's own tables, with its keyboard: the wait the boot time-out does.
class HostEventsTest : public HostTest {
protected:
    EFI_STATUS WaitForKeyOrTimeout(UINTN* index) {
        EFI_BOOT_SERVICES* bs = firmware().bootServices();
        EFI_EVENT timeout = nullptr;
        EXPECT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timeout), EFI_SUCCESS);
        bs->SetTimer(timeout, TimerRelative, 10 * SECOND);
        // The key stands ahead of the time-out, so index 0 means a key and index 1 the end of the
        // time, and a key wins if both are signalled.
        EFI_EVENT events[] = {firmware().systemTable()->ConIn->WaitForKey, timeout};
        EFI_STATUS status = bs->WaitForEvent(2, events, index);
        // The timer is closed on the key path too, where it would otherwise stay armed for the
        // rest of the ten seconds.
        bs->CloseEvent(timeout);
        return status;
    }
};

TEST_F(HostEventsTest, AWaitForAKeyEndsAtTheTimeOutWhenNoKeyComes) {
    UINTN index = 99;
    EXPECT_EQ(WaitForKeyOrTimeout(&index), EFI_SUCCESS);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(firmware().now(), 10 * SECOND);
}

TEST_F(HostEventsTest, AWaitingKeyEndsTheWaitAtOnce) {
    firmware().keyboard().pushText(u"x");
    UINTN index = 99;
    EXPECT_EQ(WaitForKeyOrTimeout(&index), EFI_SUCCESS);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(firmware().now(), 0u);
}

TEST_F(HostEventsTest, TheIdleHookCanFeedTheKeyAWaitNeeds) {
    firmware().events().setIdleHook([this]() {
        firmware().advanceClock(3 * SECOND);
        firmware().keyboard().pushText(u"y");
        return true;
    });
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = firmware().systemTable()->ConIn;
    UINTN index = 99;
    ASSERT_EQ(firmware().bootServices()->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
    EFI_INPUT_KEY key{};
    // The wait only reports that a key is there and does not take it, so it can still be read
    // here.
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    EXPECT_EQ(key.UnicodeChar, u'y');
    EXPECT_EQ(firmware().now(), 3 * SECOND);
}

using EventsDeathTest = EventsTest;

TEST_F(EventsDeathTest, ADeadlockEndsTheRunWithAMessage) {
    EFI_EVENT never = MakePlain();
    UINTN index = 0;
    // The statement runs in a child process, so the fixture here is unharmed and can be used again
    // below.
    EXPECT_DEATH(bs.WaitForEvent(1, &never, &index), "deadlock: WaitForEvent on 1 event");
    // A hook that returns false has nothing to offer, and the wait ends as it does without a hook.
    queue.setIdleHook([]() { return false; });
    EXPECT_DEATH(bs.WaitForEvent(1, &never, &index), "deadlock");
}

TEST_F(EventsDeathTest, PriorityFaultsEndTheRun) {
    EXPECT_DEATH(bs.RestoreTPL(TPL_CALLBACK), "RestoreTPL\\(8\\) at priority 4");
    bs.RaiseTPL(TPL_NOTIFY);
    EXPECT_DEATH(bs.RaiseTPL(TPL_CALLBACK), "RaiseTPL\\(8\\) at priority 16");
    // The raise above took effect in this process, unlike the calls that died, so it has to be
    // undone before the next part signals at the application level.
    bs.RestoreTPL(TPL_APPLICATION);
    // A notification that raises the level and returns without restoring it is caught by the
    // dispatcher on return.
    EFI_EVENT unbalanced = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "raises",
                                [&](EFI_EVENT) { bs.RaiseTPL(TPL_NOTIFY); });
    EXPECT_DEATH(bs.SignalEvent(unbalanced), "returned at priority 16");
}

} // namespace
