// Ends a run whose driver spins without ever waiting. Virtual time moves only when the driver
// waits, so a driver that loops through its services without waiting would run for ever in
// virtual time that stands still (a machine without a legacy BIOS once looped between the boot
// attempt and setup that way). The watch counts the calls of the boot and runtime services and
// reports the run as hung after a bound of calls, or of wall-clock time, without the virtual
// clock moving.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace host {
class Firmware;
}

namespace sim {

struct HangLimits {
    // Service calls with the virtual clock standing still; far more than setup entry or a boot
    // attempt of a large board make between two waits.
    uint64_t calls = 5'000'000;
    std::chrono::seconds wallClock{30};
};

class HangWatch {
public:
    // Told on the driver's thread, from inside the service call that crossed a limit; it is
    // expected not to return (it ends the run).
    using Hung = std::function<void(const std::string& reason)>;

    HangWatch(HangLimits limits, Hung hung) : limits_(limits), hung_(std::move(hung)) {}
    ~HangWatch() { Detach(); }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    // Wraps the firmware's boot and runtime services (all but the variadic ones); one watch is
    // attached at a time, until the next Attach or its Detach.
    void Attach(host::Firmware& firmware);
    // Counts no more: the run is over, and the host's own calls are no driver spinning.
    void Detach();

    // One service call: the count starts again whenever the virtual clock has moved.
    void Count();

private:
    HangLimits limits_;
    Hung hung_;
    host::Firmware* firmware_ = nullptr;
    uint64_t lastNow_ = 0;
    uint64_t calls_ = 0;
    std::chrono::steady_clock::time_point since_;
};

} // namespace sim
