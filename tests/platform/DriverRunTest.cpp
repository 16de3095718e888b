#include "tests/support/HostTest.h"

#include "core/Globals.h"
#include "core/Ports.h"
#include "platform/host/DriverRun.h"

#include <fstream>
#include <string>

namespace {

// The threads of this process, as the kernel counts them.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

class DriverRunTest : public HostTest {};

// Every way a run can end leaves no thread behind: a fuzz campaign over whole boots starts the
// machine thousands of times, and each thread left would keep its stack and caches.
TEST_F(DriverRunTest, EveryEndOfARunEndsItsThread) {
    struct Case {
        const char* name;
        void (*body)();
        host::RunEnd end;
        const char* reason;
    };
    const Case cases[] = {
        {"returns", [] {}, host::RunEnd::Returned, "returned"},
        {"resets",
         [] { RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr); },
         host::RunEnd::Reset, "reset"},
        {"shuts down",
         [] { RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr); },
         host::RunEnd::Reset, "shutdown"},
        {"halts", [] { HaltProcessor(); }, host::RunEnd::Halted,
         "the driver halted the processor"},
        {"is ended", [] { host::EndRun(host::RunEnd::Ended, std::string(40, 'x')); },
         host::RunEnd::Ended, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    int before = ThreadCount();
    ASSERT_GT(before, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int run = 0; run < 3; run++) {
            host::RunResult result = host::RunDriver(c.body);
            EXPECT_EQ(result.end, c.end);
            EXPECT_EQ(result.reason, c.reason);
        }
        EXPECT_EQ(ThreadCount(), before);
    }
}

} // namespace
