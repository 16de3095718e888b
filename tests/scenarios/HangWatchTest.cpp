// The watch over the driver's service calls: a bound of calls with the virtual clock standing
// still is a hang, a clock that moves starts the count again, and virtual time past the limit
// ends the run however the driver spends it.
#include "sim/HangWatch.h"

#include "platform/host/Firmware.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class HangWatchTest : public ::testing::Test {
protected:
    void Watch(sim::HangLimits limits) {
        watch_ = std::make_unique<sim::HangWatch>(
            limits, [this](sim::Overrun overrun, const std::string& reason) {
                overruns_.push_back(overrun);
                reasons_.push_back(reason);
            });
        watch_->Attach(firmware_);
    }

    void Calls(int count) {
        for (int i = 0; i < count; i++) {
            UINT64 value = 0;
            firmware_.bootServices()->GetNextMonotonicCount(&value);
        }
    }

    host::Firmware firmware_;
    std::unique_ptr<sim::HangWatch> watch_;
    std::vector<sim::Overrun> overruns_;
    std::vector<std::string> reasons_;
};

TEST_F(HangWatchTest, CallsWithTheClockStandingStillAreAHang) {
    Watch({100, std::chrono::seconds(30), UINT64_MAX});
    Calls(100);
    EXPECT_TRUE(overruns_.empty());
    // Time that moves starts the count again.
    firmware_.advanceClock(1);
    Calls(100);
    EXPECT_TRUE(overruns_.empty());
    Calls(2);
    ASSERT_FALSE(overruns_.empty());
    EXPECT_EQ(overruns_[0], sim::Overrun::Hung);
    EXPECT_NE(reasons_[0].find("100 service calls without waiting"), std::string::npos);
}

TEST_F(HangWatchTest, VirtualTimePastTheLimitEndsTheRun) {
    Watch({1000000, std::chrono::seconds(30), 5000});
    firmware_.advanceClock(5000);
    Calls(1);
    EXPECT_TRUE(overruns_.empty());
    firmware_.advanceClock(1);
    Calls(1);
    ASSERT_EQ(overruns_.size(), 1u);
    EXPECT_EQ(overruns_[0], sim::Overrun::TimeLimit);
}

TEST_F(HangWatchTest, ADetachedWatchCountsNothing) {
    Watch({10, std::chrono::seconds(30), UINT64_MAX});
    watch_->Detach();
    Calls(100);
    EXPECT_TRUE(overruns_.empty());
}

} // namespace
