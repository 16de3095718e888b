/*
 * Keeps events in a map keyed by handle and turns signals into either a flag or a queued
 * notification. Timers reach the same path: moving the clock fires those due, which signals their
 * events, and dispatchAbove then runs the queued notifications that outrank the current priority.
 * Since a notification may call back into the queue, close events or move the clock, the code
 * looks events up again after dispatching and computes the next timer due afresh at each step. The
 * service functions at the end only forward to the current queue.
 */
#include "platform/host/Events.h"

#include "platform/host/FatalError.h"

#include <algorithm>
#include <thread>

namespace host {

namespace {

// Handles are serial numbers in a range no allocation uses, so the stale handle of a closed event
// is refused instead of naming a newer event that happens to reuse its memory.
constexpr uintptr_t EVENT_HANDLE_BASE = 0x7E5700000000;
// The counter starts at 1, so the first handle is the base plus 16 and the map's order is the
// order of creation.
constexpr uintptr_t EVENT_HANDLE_STEP = 16;

// UEFI 2.x, section 7.1 "CreateEventEx": the group EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE joins.
constexpr EFI_GUID EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE = {
    0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}};

constexpr UINT32 NOTIFY_KINDS = EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;

// The type combinations CreateEvent accepts, EVT_RUNTIME aside (it only matters after
// ExitBootServices, which the host never reaches).
constexpr UINT32 VALID_EVENT_TYPES[] = {
    0,
    EVT_TIMER,
    EVT_NOTIFY_WAIT,
    EVT_NOTIFY_SIGNAL,
    EVT_TIMER | EVT_NOTIFY_WAIT,
    EVT_TIMER | EVT_NOTIFY_SIGNAL,
    EVT_SIGNAL_EXIT_BOOT_SERVICES,
    EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE & ~EVT_RUNTIME,
};

bool IsValidType(UINT32 type) {
    // EVT_RUNTIME is masked from the argument, so the table must list its types without that bit.
    // A type with both notify kinds is in no row and is refused.
    return std::ranges::find(VALID_EVENT_TYPES, type & ~EVT_RUNTIME) != std::end(VALID_EVENT_TYPES);
}

// The two legacy types that stand for membership of a group.
const EFI_GUID* ImpliedGroup(UINT32 type) {
    if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
        return &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
    }
    // Setting EVT_RUNTIME before comparing lets the type match with or without that bit, as
    // IsValidType accepts both forms.
    if ((type | EVT_RUNTIME) == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
        return &EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE;
    }
    return nullptr;
}

// A sum past the end of the clock stops at UINT64_MAX; wrapping would turn a very distant deadline
// into one already past.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The %llu format needs exactly unsigned long long, which uint64_t and EFI_TPL need not be on each
// platform.
unsigned long long Printable(uint64_t value) {
    return value;
}

} // namespace

EventQueue& EventQueue::Current() {
    if (Newest() == nullptr) {
        FatalError("an event service was called with no event queue");
    }
    return *Newest();
}

// An empty hook is allowed: waitForSomething then goes straight to the deadlock report.
void EventQueue::setIdleHook(IdleHook hook) {
    idleHook_ = std::move(hook);
}

// The pointer stays valid while other events come and go, because map nodes do not move, but it
// dangles once its own event is closed. Look the event up again after anything that can run a
// notification.
EventQueue::Event* EventQueue::find(EFI_EVENT event) {
    auto entry = events_.find(reinterpret_cast<uintptr_t>(event));
    return entry == events_.end() ? nullptr : &entry->second;
}

// Disarmed timers keep their last triggerTime, so armed has to be tested before the time means
// anything.
std::optional<uint64_t> EventQueue::nextTimerDue() const {
    std::optional<uint64_t> due;
    for (const auto& [handle, event] : events_) {
        if (event.armed && (!due || event.triggerTime < *due)) {
            due = event.triggerTime;
        }
    }
    return due;
}

// All arguments are checked before anything is stored, so a refused call leaves the queue and the
// caller's handle unchanged. A type that implies a group cannot be combined with an explicit one.
// Function and priority matter only for the notify kinds: TPL_CALLBACK passes, while
// TPL_APPLICATION and TPL_HIGH_LEVEL are refused.
EFI_STATUS EventQueue::createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction,
                                   const VOID* notifyContext, const EFI_GUID* eventGroup,
                                   EFI_EVENT* event) {
    const EFI_GUID* implied = ImpliedGroup(type);
    if (event == nullptr || !IsValidType(type) || (eventGroup != nullptr && implied != nullptr)) {
        return EFI_INVALID_PARAMETER;
    }
    // Notifications run above the application level and below the one that masks everything.
    bool notifies = (type & NOTIFY_KINDS) != 0;
    if (notifies && (notifyFunction == nullptr || notifyTpl <= TPL_APPLICATION ||
                     notifyTpl >= TPL_HIGH_LEVEL)) {
        return EFI_INVALID_PARAMETER;
    }
    Event created{type, notifyTpl, notifyFunction, const_cast<VOID*>(notifyContext), {}};
    if (eventGroup != nullptr || implied != nullptr) {
        // The GUID is copied, so the caller's need not outlive the call.
        created.group = eventGroup != nullptr ? *eventGroup : *implied;
    }
    uintptr_t handle = EVENT_HANDLE_BASE + nextHandle_++ * EVENT_HANDLE_STEP;
    events_.emplace(handle, created);
    *event = reinterpret_cast<EFI_EVENT>(handle);
    return EFI_SUCCESS;
}

EFI_STATUS EventQueue::closeEvent(EFI_EVENT event) {
    auto handle = reinterpret_cast<uintptr_t>(event);
    if (events_.erase(handle) == 0) {
        return EFI_INVALID_PARAMETER;
    }
    // Pending notifications must go with the event, because runNotify looks the handle up with
    // at(), which throws for one that is gone.
    std::erase_if(notifyQueue_,
                  [handle](const QueuedNotify& queued) { return queued.handle == handle; });
    return EFI_SUCCESS;
}

// The time is relative to the present clock. With the clock at 500, a periodic timer of 1000 first
// fires at 1500 and then at 2500. Setting an armed timer again replaces its schedule and gives it
// a new place in the arming order.
EFI_STATUS EventQueue::setTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime) {
    Event* timer = find(event);
    if (timer == nullptr || (timer->type & EVT_TIMER) == 0 || type > TimerRelative) {
        return EFI_INVALID_PARAMETER;
    }
    if (type == TimerCancel) {
        // Cancelling stops future firings only; a signal already set or a notification already
        // queued remains.
        timer->armed = false;
        return EFI_SUCCESS;
    }
    // A time of 0 is the next timer interrupt, for one shot as for every period.
    uint64_t delay = triggerTime == 0 ? TIMER_TICK_UNITS : triggerTime;
    timer->period = type == TimerPeriodic ? delay : 0;
    timer->triggerTime = SaturatingAdd(clock_, delay);
    timer->armed = true;
    timer->armOrder = nextOrder_++;
    return EFI_SUCCESS;
}

// A notify-signal event has no state of its own to look at: signalling it queues its notification,
// once until it runs; it may be queued again while it runs.
void EventQueue::signalOne(uintptr_t handle, Event& event) {
    if ((event.type & EVT_NOTIFY_SIGNAL) != 0) {
        queueNotify(handle, event);
        return;
    }
    event.signalled = true;
}

// Notify-signal events get here when signalled, notify-wait events when checked. The flag keeps at
// most one pending entry per event, so three signals before dispatch give one call.
void EventQueue::queueNotify(uintptr_t handle, Event& event) {
    if (event.notifyQueued) {
        return;
    }
    event.notifyQueued = true;
    notifyQueue_.push_back({event.notifyTpl, nextOrder_++, handle});
}

EFI_STATUS EventQueue::signalEvent(EFI_EVENT event) {
    Event* signalled = find(event);
    if (signalled == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (!signalled->group) {
        signalOne(reinterpret_cast<uintptr_t>(event), *signalled);
    } else {
        EFI_GUID group = *signalled->group;
        // signalOne only sets flags or queues entries, so the map cannot change during this walk.
        // The notifications run in the poll below, after the whole group has been signalled.
        for (auto& [handle, member] : events_) {
            if (member.group && GuidEquals(*member.group, group)) {
                signalOne(handle, member);
            }
        }
    }
    poll();
    return EFI_SUCCESS;
}

// The highest level first, and within one level the order of signalling; the queue is kept in
// that order, so the first entry of the highest level is the one.
bool EventQueue::takeNextNotify(EFI_TPL level, QueuedNotify& taken) {
    auto best = notifyQueue_.end();
    for (auto entry = notifyQueue_.begin(); entry != notifyQueue_.end(); ++entry) {
        // The strict comparison keeps the earliest entry among equals. With A at 8, B at 16 and C
        // at 16 queued in that order and level 4, successive calls take B, C, A.
        if (entry->tpl > level && (best == notifyQueue_.end() || entry->tpl > best->tpl)) {
            best = entry;
        }
    }
    if (best == notifyQueue_.end()) {
        return false;
    }
    taken = *best;
    notifyQueue_.erase(best);
    return true;
}

// The notification may close its own event or signal others; nothing of the event is touched
// after it returns.
void EventQueue::runNotify(const QueuedNotify& queued) {
    Event& event = events_.at(queued.handle);
    // Cleared before the call, so that a signal raised inside the notification queues it once more
    // instead of being dropped.
    event.notifyQueued = false;
    EFI_EVENT_NOTIFY function = event.notifyFunction;
    VOID* context = event.notifyContext;
    EFI_TPL interrupted = tpl_;
    // While the notification runs, the queue is at its priority, so a nested poll can run only
    // notifications of a higher one.
    tpl_ = queued.tpl;
    function(reinterpret_cast<EFI_EVENT>(queued.handle), context);
    if (tpl_ != queued.tpl) {
        FatalError("a notification at priority %llu returned at priority %llu",
                   Printable(queued.tpl), Printable(tpl_));
    }
    tpl_ = interrupted;
}

// Entries are taken one at a time because each notification may add or withdraw others. The level
// is a copy and stays fixed while runNotify changes tpl_.
void EventQueue::dispatchAbove(EFI_TPL level) {
    QueuedNotify next;
    while (takeNextNotify(level, next)) {
        runNotify(next);
    }
}

// The clock is brought up to date first, so that timers due in real time queue their notifications
// before the dispatch.
void EventQueue::poll() {
    syncWithWallClock();
    dispatchAbove(tpl_);
}

// Raising needs no dispatch, since it can only make fewer notifications eligible.
EFI_TPL EventQueue::raiseTpl(EFI_TPL newTpl) {
    if (newTpl < tpl_ || newTpl > TPL_HIGH_LEVEL) {
        FatalError("RaiseTPL(%llu) at priority %llu", Printable(newTpl), Printable(tpl_));
    }
    EFI_TPL old = tpl_;
    tpl_ = newTpl;
    return old;
}

void EventQueue::restoreTpl(EFI_TPL oldTpl) {
    if (oldTpl > tpl_ || oldTpl < TPL_APPLICATION) {
        FatalError("RestoreTPL(%llu) at priority %llu", Printable(oldTpl), Printable(tpl_));
    }
    // The level drops before the poll, or the held-back notifications would still be masked. After
    // a raise from 4 to 16, an event signalled at 8 waits until this call restores 4.
    tpl_ = oldTpl;
    poll();
}

// The timers due first, if that is no later than `target`, move the clock to their trigger time
// and are signalled together, in the order they were armed, as one timer interrupt would; a
// periodic one comes round again one period later.
bool EventQueue::fireNextTimersUpTo(uint64_t target) {
    std::optional<uint64_t> due = nextTimerDue();
    if (!due || *due > target) {
        return false;
    }
    // The map is ordered by handle, so the due timers are gathered with their arming number first
    // in the pair and sorted by it.
    std::vector<std::pair<uint64_t, uintptr_t>> firing;
    for (const auto& [handle, event] : events_) {
        if (event.armed && event.triggerTime == *due) {
            firing.emplace_back(event.armOrder, handle);
        }
    }
    std::ranges::sort(firing);
    clock_ = std::max(clock_, *due);
    for (auto [order, handle] : firing) {
        Event& timer = events_.at(handle);
        timer.armed = timer.period != 0;
        // The next time counts from the scheduled one, not from the clock, so delays do not
        // accumulate: a timer due at 1500 with period 1000 is next due at 2500 even if its
        // notification stalls until 1800. A one-shot adds 0 and has just been disarmed.
        timer.triggerTime = SaturatingAdd(timer.triggerTime, timer.period);
        signalOne(handle, timer);
    }
    return true;
}

// Notifications may stall and so move the clock on themselves; it never goes back.
void EventQueue::advanceTo(uint64_t target) {
    // Dispatching between firings lets each eligible notification run before later timers move the
    // clock. A timer that it arms within the target is picked up by the next pass.
    while (fireNextTimersUpTo(target)) {
        dispatchAbove(tpl_);
    }
    clock_ = std::max(clock_, target);
}

void EventQueue::advance(uint64_t units) {
    // The wall-clock base moves by the same amount; otherwise the reading would fall behind the
    // clock, which would stand still until real time caught up. With base 0 and 300 units elapsed,
    // advancing by 1000 makes the reading 1300.
    clockAtWallBase_ = SaturatingAdd(clockAtWallBase_, units);
    advanceTo(SaturatingAdd(clock_, units));
}

void EventQueue::setWallClock(bool on) {
    if (on == wallClock_) {
        return;
    }
    // When switching off, this brings in the real time elapsed so far; when switching on, it does
    // nothing. Rebasing afterwards makes the clock continue from its present value without a jump.
    syncWithWallClock();
    wallClock_ = on;
    wallBase_ = std::chrono::steady_clock::now();
    clockAtWallBase_ = clock_;
}

void EventQueue::syncWithWallClock() {
    if (!wallClock_) {
        return;
    }
    auto elapsed = std::chrono::steady_clock::now() - wallBase_;
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // One unit is 100 ns: 2500 ns after a base of 1000 units reads 1025.
    uint64_t reading = SaturatingAdd(clockAtWallBase_, static_cast<uint64_t>(nanoseconds) / 100);
    // A notification may already have carried the clock past the reading, which is then ignored.
    if (reading > clock_) {
        advanceTo(reading);
    }
}

// On the wall clock, sleeps in steps that end at each timer due, so that timers fire on time.
void EventQueue::waitUntil(uint64_t target) {
    if (!wallClock_) {
        advanceTo(target);
        return;
    }
    syncWithWallClock();
    // The clock is tested again after each sleep, since notifications may move it on or arm a
    // nearer timer.
    while (clock_ < target) {
        uint64_t wake = std::min(target, nextTimerDue().value_or(target));
        std::this_thread::sleep_for(std::chrono::nanoseconds((wake - clock_) * 100));
        syncWithWallClock();
    }
}

// A microsecond is 10 units, so 50 becomes 500, and the product is clamped before it can overflow.
// The deadline is taken after the poll, so time spent in pending notifications does not shorten
// the stall.
EFI_STATUS EventQueue::stall(UINTN microseconds) {
    poll();
    uint64_t units = microseconds > UINT64_MAX / 10 ? UINT64_MAX : microseconds * 10;
    waitUntil(SaturatingAdd(clock_, units));
    return EFI_SUCCESS;
}

// Success consumes the signal: a second check without a new one returns EFI_NOT_READY.
// Notify-signal events are refused because signalOne sets no flag on them.
EFI_STATUS EventQueue::checkEvent(EFI_EVENT event) {
    poll();
    Event* checked = find(event);
    if (checked == nullptr || (checked->type & EVT_NOTIFY_SIGNAL) != 0) {
        return EFI_INVALID_PARAMETER;
    }
    // A notify-wait event's notification is how it learns that it should be signalled.
    if (!checked->signalled && (checked->type & EVT_NOTIFY_WAIT) != 0) {
        queueNotify(reinterpret_cast<uintptr_t>(event), *checked);
        // If the current priority is not below the event's own, its notification stays queued and
        // the answer is EFI_NOT_READY.
        dispatchAbove(tpl_);
        // The notification may have closed the event, which would leave the old pointer dangling.
        checked = find(event);
        if (checked == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
    }
    if (!checked->signalled) {
        return EFI_NOT_READY;
    }
    checked->signalled = false;
    return EFI_SUCCESS;
}

// The next timer need not belong to an awaited event; waitForEvent simply looks again after it.
// The idle hook is asked only when no timer is armed, and its false answer means deadlock.
void EventQueue::waitForSomething(UINTN numberOfEvents) {
    if (std::optional<uint64_t> due = nextTimerDue()) {
        waitUntil(*due);
        return;
    }
    if (idleHook_ && idleHook_()) {
        return;
    }
    FatalError("deadlock: WaitForEvent on %llu event(s) with none signalled and no timer armed, "
               "at virtual time %llu (100 ns units)",
               Printable(numberOfEvents), Printable(clock_));
}

EFI_STATUS EventQueue::waitForEvent(UINTN numberOfEvents, EFI_EVENT* events, UINTN* index) {
    if (numberOfEvents == 0 || events == nullptr || index == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (tpl_ != TPL_APPLICATION) {
        return EFI_UNSUPPORTED;
    }
    for (;;) {
        for (UINTN i = 0; i < numberOfEvents; i++) {
            EFI_STATUS status = checkEvent(events[i]);
            // An invalid event ends the wait too, with index naming it. If several are signalled,
            // the lowest index wins and the later ones keep their signals for the next call.
            if (status != EFI_NOT_READY) {
                *index = i;
                return status;
            }
        }
        waitForSomething(numberOfEvents);
    }
}

// Counting starts at 0 for each queue, as the counter is a member.
EFI_STATUS EventQueue::nextMonotonicCount(UINT64* count) {
    if (count == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *count = monotonicCount_++;
    return EFI_SUCCESS;
}

namespace {

EFI_TPL EFIAPI RaiseTplService(EFI_TPL NewTpl) {
    return EventQueue::Current().raiseTpl(NewTpl);
}

VOID EFIAPI RestoreTplService(EFI_TPL OldTpl) {
    EventQueue::Current().restoreTpl(OldTpl);
}

EFI_STATUS EFIAPI CreateEventService(UINT32 Type, EFI_TPL NotifyTpl,
                                     EFI_EVENT_NOTIFY NotifyFunction, VOID* NotifyContext,
                                     EFI_EVENT* Event) {
    return EventQueue::Current().createEvent(Type, NotifyTpl, NotifyFunction, NotifyContext,
                                             nullptr, Event);
}

EFI_STATUS EFIAPI CreateEventExService(UINT32 Type, EFI_TPL NotifyTpl,
                                       EFI_EVENT_NOTIFY NotifyFunction, const VOID* NotifyContext,
                                       const EFI_GUID* EventGroup, EFI_EVENT* Event) {
    return EventQueue::Current().createEvent(Type, NotifyTpl, NotifyFunction, NotifyContext,
                                             EventGroup, Event);
}

EFI_STATUS EFIAPI SetTimerService(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
    return EventQueue::Current().setTimer(Event, Type, TriggerTime);
}

EFI_STATUS EFIAPI WaitForEventService(UINTN NumberOfEvents, EFI_EVENT* Event, UINTN* Index) {
    return EventQueue::Current().waitForEvent(NumberOfEvents, Event, Index);
}

EFI_STATUS EFIAPI SignalEventService(EFI_EVENT Event) {
    return EventQueue::Current().signalEvent(Event);
}

EFI_STATUS EFIAPI CloseEventService(EFI_EVENT Event) {
    return EventQueue::Current().closeEvent(Event);
}

EFI_STATUS EFIAPI CheckEventService(EFI_EVENT Event) {
    return EventQueue::Current().checkEvent(Event);
}

EFI_STATUS EFIAPI StallService(UINTN Microseconds) {
    return EventQueue::Current().stall(Microseconds);
}

EFI_STATUS EFIAPI GetNextMonotonicCountService(UINT64* Count) {
    return EventQueue::Current().nextMonotonicCount(Count);
}

EFI_STATUS EFIAPI SetWatchdogTimerService(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                          CHAR16* WatchdogData) {
    return EFI_SUCCESS;
}

} // namespace

// The queue is looked up at each service call, so the table can be filled before a queue exists
// and keeps working when another becomes current.
void FillEventServices(EFI_BOOT_SERVICES* services) {
    services->RaiseTPL = RaiseTplService;
    services->RestoreTPL = RestoreTplService;
    services->CreateEvent = CreateEventService;
    services->CreateEventEx = CreateEventExService;
    services->SetTimer = SetTimerService;
    services->WaitForEvent = WaitForEventService;
    services->SignalEvent = SignalEventService;
    services->CloseEvent = CloseEventService;
    services->CheckEvent = CheckEventService;
    services->Stall = StallService;
    services->GetNextMonotonicCount = GetNextMonotonicCountService;
    services->SetWatchdogTimer = SetWatchdogTimerService;
}

} // namespace host
