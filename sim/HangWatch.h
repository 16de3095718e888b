// Ends a run whose driver spins without ever waiting. Virtual time moves only when the driver
// waits, so a driver that loops through its services without waiting would run for ever in
// virtual time that stands still (a machine without a legacy BIOS once looped between the boot
// attempt and setup that way). The watch counts the calls of the boot and runtime services and
// reports the run as hung after a bound of calls, or of wall-clock time, without the virtual
// clock moving. It also ends a run whose virtual time runs past its limit, even one that never
// reads a key.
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
    // Virtual time since the machine started, in 100 ns units.
    uint64_t virtualTime = UINT64_MAX;
    // False: no watch at all, for a measurement that must count the driver's own work alone.
    bool watch = true;
};

enum class Overrun { Hung, TimeLimit };

class HangWatch {
public:
    // Told on the driver's thread, from inside the service call that crossed a limit; it is
    // expected not to return (it ends the run).
    using Ended = std::function<void(Overrun overrun, const std::string& reason)>;

    HangWatch(HangLimits limits, Ended ended) : limits_(limits), ended_(std::move(ended)) {}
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
    Ended ended_;
    host::Firmware* firmware_ = nullptr;
    uint64_t start_ = 0;
    uint64_t lastNow_ = 0;
    uint64_t calls_ = 0;
    std::chrono::steady_clock::time_point since_;
};

} // namespace sim
