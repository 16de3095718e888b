/*
 * Gives a body its own detached thread and blocks the caller until that thread reports an outcome.
 * The report travels through a shared Run: the driver side stores the result and sets finished,
 * and the waiting side copies the result out. Both sides hold the Run by shared_ptr, since a
 * parked thread outlives the call that started it.
 */
#include "platform/host/DriverRun.h"

#include "platform/host/Events.h"
#include "platform/host/FatalError.h"
#include "platform/host/Firmware.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace host {

namespace {

struct Run {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    RunResult result;
};

// The run in progress; runs do not nest.
std::shared_ptr<Run> Current;

// The result is stored before finished is set, both under the mutex, so the waiter cannot see a
// finished run without its reason.
void Finish(Run& run, RunEnd end, const std::string& reason) {
    std::lock_guard<std::mutex> lock(run.mutex);
    run.result = {end, reason};
    run.finished = true;
    run.changed.notify_all();
}

} // namespace

void EndRun(RunEnd end, const std::string& reason) {
    std::shared_ptr<Run> run = Current;
    if (!run) {
        FatalError("a driver run was ended with no run in progress");
    }
    Finish(*run, end, reason);
    // Parked for good: nothing on this thread runs again.
    std::mutex parking;
    std::unique_lock<std::mutex> lock(parking);
    std::condition_variable never;
    for (;;) {
        never.wait(lock);
    }
}

RunResult RunDriver(const std::function<void()>& body) {
    if (Current) {
        FatalError("driver runs do not nest");
    }
    auto run = std::make_shared<Run>();
    Current = run;
    Firmware& firmware = Firmware::Current();
    firmware.events().setIdleHook([]() -> bool {
        EndRun(RunEnd::Halted, "the driver waits for an event that nothing can signal");
    });
    firmware.setResetHook([](EFI_RESET_TYPE type, EFI_STATUS) {
        EndRun(RunEnd::Reset, type == EfiResetShutdown ? "shutdown" : "reset");
    });
    std::thread driver([run, body] {
        body();
        Finish(*run, RunEnd::Returned, "returned");
    });
    // Joining would block forever after EndRun, whose thread does not exit.
    driver.detach();
    std::unique_lock<std::mutex> lock(run->mutex);
    // The predicate also covers a body that finishes before this wait begins, when its
    // notification has no listener.
    run->changed.wait(lock, [&run] { return run->finished; });
    firmware.events().setIdleHook(nullptr);
    Current.reset();
    return run->result;
}

} // namespace host
