#include "platform/host/DriverRun.h"

#include "platform/host/Events.h"
#include "platform/host/FatalError.h"
#include "platform/host/Firmware.h"

#include <memory>
#include <pthread.h>
#include <thread>

namespace host {

namespace {

struct Run {
    RunResult result;
};

// The run in progress; runs do not nest.
std::shared_ptr<Run> Current;

} // namespace

void EndRun(RunEnd end, const std::string& reason) {
    std::shared_ptr<Run> run = Current;
    if (!run) {
        FatalError("a driver run was ended with no run in progress");
    }
    run->result = {end, reason};
    run.reset();
    // The driver thread ends here, and with it its stack and the sanitizer's caches of it: a
    // thread left parked for good holds them, and a long run of machine starts (a fuzz campaign
    // over whole boots) ran out of memory on them. The host's frames below unwind; the driver's
    // hold nothing to free.
    pthread_exit(nullptr);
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
        run->result = {RunEnd::Returned, "returned"};
    });
    // The driver thread runs alone until it returns or the run is ended.
    driver.join();
    firmware.events().setIdleHook(nullptr);
    Current.reset();
    return run->result;
}

} // namespace host
