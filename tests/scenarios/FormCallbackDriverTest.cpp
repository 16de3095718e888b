// The machine's form-callback driver in setup, run headless in virtual time: its IFR-only form
// set gets a page of its own, whose readings change while the page is open because every tick
// refreshes them through the driver's callback; no refresh runs while a pop-up is open; and the
// interactive question's change reaches the callback with its opcode and data.
#include "sim/FormCallbackDriver.h"
#include "sim/Simulator.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scenario::DemoBoard;
using scenario::ReadText;

// Setup, then the Sensors page (the last tab), a second there, the fan question's list opened
// for a second and closed, "+" on the question, and a second more.
const char* const TO_SENSORS = "wait 2s F2 wait 1s Right Right Right Right Right Right Right ";

struct LogLine {
    double at = 0;
    std::string text;
};

class FormCallbackDriverTest : public ::testing::Test {
protected:
    void Run(const std::string& keys, bool withDriver = true) {
        std::string text = ReadText(scenario::Machine80x25Path());
        if (withDriver) {
            text += "\nform-callback-driver\n";
        }
        std::string error;
        std::optional<sim::SimulationOptions> options =
            scenario::Options(text, keys, sim::StopWhen::Idle, &error);
        ASSERT_TRUE(options.has_value()) << error;
        result_ = sim::Simulate(DemoBoard(), *options);
        std::istringstream lines(result_.log);
        for (std::string line; std::getline(lines, line);) {
            LogLine entry;
            size_t split = line.find("s ");
            entry.at = std::stod(line.substr(0, split));
            entry.text = line.substr(split + 2);
            log_.push_back(entry);
        }
    }

    std::vector<LogLine> Lines(const std::string& start) const {
        std::vector<LogLine> found;
        for (const LogLine& line : log_) {
            if (line.text.rfind(start, 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    double TimeOf(const std::string& text) const {
        std::vector<LogLine> found = Lines(text);
        return found.empty() ? -1 : found.front().at;
    }
    std::string RowHolding(const std::string& text) const {
        return scenario::ScreenRowHolding(result_.screen, text);
    }

    sim::SimulationResult result_;
    std::vector<LogLine> log_;
};

TEST_F(FormCallbackDriverTest, TheReadingChangesWhileThePageIsOpen) {
    Run(std::string(TO_SENSORS) + "wait 1s \"x\"");
    EXPECT_NE(RowHolding("Sensors"), "");
    std::string row = RowHolding("CPU Temperat");
    ASSERT_NE(row, "");
    EXPECT_EQ(row.find("40 C"), std::string::npos) << row;
    std::vector<LogLine> refreshes = Lines("form callback key 0x5001 opcode 0x03 data handle");
    ASSERT_GE(refreshes.size(), 5U);
    std::set<std::string> readings;
    for (const LogLine& line : refreshes) {
        readings.insert(line.text.substr(line.text.find("->")));
    }
    EXPECT_GE(readings.size(), 5U);
    // The reading the screen shows is the last one the driver stored.
    std::string last = refreshes.back().text.substr(refreshes.back().text.find("-> ") + 3);
    EXPECT_NE(row.find(last), std::string::npos) << row << " / " << last;
    EXPECT_FALSE(Lines("form callback key 0x5002").empty());
}

TEST_F(FormCallbackDriverTest, NoRefreshWhileAPopUpIsOpen) {
    Run(std::string(TO_SENSORS) + "wait 1s Enter wait 1s Escape wait 1s \"x\"");
    double opened = TimeOf("key Enter");
    double closed = TimeOf("key Escape");
    ASSERT_GT(opened, 0);
    ASSERT_GT(closed, opened + 0.9);
    size_t before = 0;
    size_t after = 0;
    for (const LogLine& line : Lines("form callback key 0x5001")) {
        EXPECT_FALSE(line.at > opened + 0.01 && line.at < closed) << line.at;
        before += line.at <= opened;
        after += line.at >= closed;
    }
    EXPECT_GT(before, 0U);
    EXPECT_GT(after, 0U);
}

TEST_F(FormCallbackDriverTest, TheInteractiveQuestionReachesTheCallbackWithItsData) {
    Run(std::string(TO_SENSORS) + "wait 1s \"+\" wait 1s \"x\"");
    std::vector<LogLine> changes = Lines("form callback key 0x5010");
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].text, "form callback key 0x5010 entries 1 opcode 0x05 length 5 data 01");
    EXPECT_NE(RowHolding("[Full Speed]"), "");
}

TEST_F(FormCallbackDriverTest, WithoutTheDriverThereIsNoSensorsPage) {
    Run("wait 2s F2 wait 1s \"x\"", false);
    EXPECT_TRUE(Lines("form callback").empty());
    EXPECT_EQ(RowHolding("Sensors"), "");
}

TEST(FormCallbackDriverLine, TakesNoArguments) {
    sim::MachineError error;
    EXPECT_TRUE(sim::ParseMachine("form-callback-driver\n", &error).has_value());
    EXPECT_FALSE(sim::ParseMachine("form-callback-driver now\n", &error).has_value());
    EXPECT_NE(error.message.find("form-callback-driver"), std::string::npos);
}

} // namespace
