// Events, timers and task priority of the host firmware, over a virtual clock.
//
// The clock counts 100 ns units and moves only when the program waits with nothing pending
// (WaitForEvent jumps to the next timer due, Stall advances by its amount) or when the host calls
// advance(), so a ten-second time-out takes no real time and every run is deterministic. Timers
// that come due are signalled in the order of their trigger times, those due at one moment
// together, as one timer interrupt would signal them; notifications run wherever
// real firmware could interrupt the caller: in RestoreTPL, WaitForEvent, CheckEvent, Stall,
// SignalEvent and poll(), each at the priority its event was created with, highest first and in
// signalling order within one level.
//
// One queue is current at a time (the newest alive); the service table filled by
// FillEventServices carries no context and serves the current queue.
#pragma once

#include "efi/BootServices.h"
#include "platform/host/CurrentInstance.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace host {

// Length of one timer interrupt period: what a periodic timer of period 0 and a relative timer of
// 0 wait for, as on a board whose timer interrupt runs at 100 Hz.
constexpr uint64_t TIMER_TICK_UNITS = 100000;

class EventQueue : public CurrentInstance<EventQueue> {
public:
    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // The queue the services act on; a call with none current ends the process with a message.
    static EventQueue& Current();

    uint64_t now() const { return clock_; }
    // Moves the clock forward, stopping at each timer due on the way to signal it and to run the
    // notifications the current priority allows.
    void advance(uint64_t units);
    // A place where notifications may run (the console reads call it).
    void poll();

    // The trigger time of the next armed timer, if any.
    std::optional<uint64_t> nextTimerDue() const;
    size_t eventCount() const { return events_.size(); }
    EFI_TPL currentTpl() const { return tpl_; }

    // Called when WaitForEvent can never finish: nothing it waits on is signalled and no timer is
    // armed. The hook returns true when it changed something worth another look (it pushed the
    // next scripted key, advanced the clock, signalled an event) and false when it has nothing
    // left; then the wait is a deadlock. The default hook has nothing: it reports the deadlock and
    // aborts the process.
    using IdleHook = std::function<bool()>;
    void setIdleHook(IdleHook hook);

    // With the wall clock on, the clock follows real time from the moment of the switch: waits
    // and stalls sleep for real until they are over. An interactive host polls its own input from
    // a periodic timer, since the idle hook still only runs when no timer is armed.
    void setWallClock(bool on);
    bool wallClock() const { return wallClock_; }

    // The services, with UEFI's arguments and results (UEFI 2.x, section 7.1). A group of null is
    // CreateEvent; with a group, signalling one member signals every member.
    EFI_STATUS createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction,
                           const VOID* notifyContext, const EFI_GUID* eventGroup, EFI_EVENT* event);
    EFI_STATUS setTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime);
    EFI_STATUS waitForEvent(UINTN numberOfEvents, EFI_EVENT* events, UINTN* index);
    EFI_STATUS signalEvent(EFI_EVENT event);
    EFI_STATUS closeEvent(EFI_EVENT event);
    EFI_STATUS checkEvent(EFI_EVENT event);
    // Raising below the current level or restoring above it is a fault of the caller that real
    // firmware would not survive either: the process ends with a message.
    EFI_TPL raiseTpl(EFI_TPL newTpl);
    void restoreTpl(EFI_TPL oldTpl);
    EFI_STATUS stall(UINTN microseconds);
    EFI_STATUS nextMonotonicCount(UINT64* count);

private:
    struct Event {
        UINT32 type;
        EFI_TPL notifyTpl;
        EFI_EVENT_NOTIFY notifyFunction;
        VOID* notifyContext;
        std::optional<EFI_GUID> group;
        bool signalled = false;
        bool notifyQueued = false;
        bool armed = false;
        uint64_t triggerTime = 0;
        uint64_t period = 0;
        uint64_t armOrder = 0;
    };
    struct QueuedNotify {
        EFI_TPL tpl;
        uint64_t order;
        uintptr_t handle;
    };

    Event* find(EFI_EVENT event);
    void signalOne(uintptr_t handle, Event& event);
    void queueNotify(uintptr_t handle, Event& event);
    void dispatchAbove(EFI_TPL level);
    bool takeNextNotify(EFI_TPL level, QueuedNotify& taken);
    void runNotify(const QueuedNotify& queued);
    void advanceTo(uint64_t target);
    bool fireNextTimersUpTo(uint64_t target);
    void waitUntil(uint64_t target);
    void waitForSomething(UINTN numberOfEvents);
    void syncWithWallClock();

    std::map<uintptr_t, Event> events_;
    std::vector<QueuedNotify> notifyQueue_;
    uint64_t clock_ = 0;
    EFI_TPL tpl_ = TPL_APPLICATION;
    uint64_t nextHandle_ = 1;
    uint64_t nextOrder_ = 0;
    uint64_t monotonicCount_ = 0;
    IdleHook idleHook_;
    bool wallClock_ = false;
    std::chrono::steady_clock::time_point wallBase_;
    uint64_t clockAtWallBase_ = 0;
};

// Sets the event, timer, priority, Stall, monotonic-count and watchdog members of a boot-services
// table; the watchdog is accepted and has no effect.
void FillEventServices(EFI_BOOT_SERVICES* services);

} // namespace host
