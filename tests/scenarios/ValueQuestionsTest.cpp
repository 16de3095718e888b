// The value questions of the demo board in setup, run headless in virtual time: the boot
// time-out typed and saved at its offset, a value outside its range refused, and the clock that
// runs on the Main page and takes the changes made there at once.
#include "platform/host/Firmware.h"
#include "sim/Simulator.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scenario::DemoBoard;
using scenario::ReadText;

const std::string& MACHINE_80X25 = scenario::Machine80x25Path();

class ValueQuestionsTest : public ::testing::Test {
protected:
    void Run(const std::string& keys, sim::StopWhen stopWhen) {
        std::string error;
        std::optional<sim::SimulationOptions> options =
            scenario::Options(ReadText(MACHINE_80X25), keys, stopWhen, &error);
        ASSERT_TRUE(options.has_value()) << error;
        options->log.textOutput = false;
        result_ = sim::Simulate(DemoBoard(), *options);
    }

    // The first bytes of "Setup" as the store holds them after the run; empty when absent.
    std::vector<uint8_t> SetupBytes(size_t count) const {
        for (const host::Variable& variable : result_.variables) {
            if (variable.name == u"Setup" && variable.data.size() >= count) {
                return {variable.data.begin(), variable.data.begin() + count};
            }
        }
        return {};
    }

    std::string RowHolding(const std::string& text) const {
        return scenario::ScreenRowHolding(result_.screen, text);
    }

    sim::SimulationResult result_;
};

// The Boot form's first question is the time-out, two bytes at offset 0 of "Setup".
TEST_F(ValueQuestionsTest, ATypedTimeOutIsSavedAtItsOffsetAndWidth) {
    Run("wait 1s F2 Right Right Right Right \"42\" Enter F10 Enter", sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    EXPECT_EQ(SetupBytes(2), (std::vector<uint8_t>{42, 0}));
}

TEST_F(ValueQuestionsTest, PlusStepsTheTimeOut) {
    Run("wait 1s F2 Right Right Right Right \"+\" \"+\" F10 Enter", sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    std::vector<uint8_t> bytes = SetupBytes(2);
    ASSERT_EQ(bytes.size(), 2u);
    std::string row = RowHolding("Boot Timeout");
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 5 + 2) << row;
}

TEST_F(ValueQuestionsTest, AValueOutsideTheRangeIsRefused) {
    Run("wait 1s F2 Right Right Right Right \"99999\" Enter", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason;
    EXPECT_NE(RowHolding("Boot Timeout").find(" 5 "), std::string::npos)
        << RowHolding("Boot Timeout");
}

TEST_F(ValueQuestionsTest, TheClockRunsOnTheMainPage) {
    Run("wait 1s F2 wait 1s Home", sim::StopWhen::Idle);
    std::string early = RowHolding("System Time");
    Run("wait 1s F2 wait 4s Home", sim::StopWhen::Idle);
    std::string later = RowHolding("System Time");
    ASSERT_FALSE(early.empty());
    EXPECT_NE(early, later);
}

TEST_F(ValueQuestionsTest, PlusOnTheMonthSetsTheClock) {
    Run("wait 1s F2 \"+\"", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason;
    EXPECT_NE(RowHolding("System Date").find("02/01/2027]"), std::string::npos)
        << RowHolding("System Date");
}

} // namespace
