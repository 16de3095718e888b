// The machine-description lines read beside the main reader (sim/MachineLines.h): what each
// sets, and the malformed forms refused with their line and reason.
#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

sim::MachineDescription Parse(const std::string& text) {
    sim::MachineError error;
    std::optional<sim::MachineDescription> machine = sim::ParseMachine(text, &error);
    EXPECT_TRUE(machine.has_value()) << error.Format("machine");
    return machine.value_or(sim::MachineDescription{});
}

TEST(MachineLinesTest, TheClockLineSetsTheStartTime) {
    sim::MachineDescription machine = Parse("clock 2027-02-28 23:59:58\n");
    ASSERT_TRUE(machine.clock.has_value());
    EXPECT_EQ(machine.clock->Year, 2027);
    EXPECT_EQ(machine.clock->Month, 2);
    EXPECT_EQ(machine.clock->Day, 28);
    EXPECT_EQ(machine.clock->Hour, 23);
    EXPECT_EQ(machine.clock->Minute, 59);
    EXPECT_EQ(machine.clock->Second, 58);
    EXPECT_FALSE(Parse("").clock.has_value());
}

TEST(MachineLinesTest, MalformedLinesAreRefusedWithTheirLineAndReason) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case CASES[] = {
        {"clock", "clock takes"},
        {"clock 2027-02-29 10:00:00", "clock takes"},
        {"clock 2027-01-01 24:00:00", "clock takes"},
        {"clock 2027-01-01 10:00", "clock takes"},
        {"clock 2027-01-01x 10:00:00", "clock takes"},
        {"clock 1899-12-31 10:00:00", "clock takes"},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.text);
        sim::MachineError error;
        EXPECT_FALSE(sim::ParseMachine(std::string("# first\n") + row.text, &error).has_value());
        EXPECT_EQ(error.line, 2);
        EXPECT_NE(error.message.find(row.message), std::string::npos) << error.message;
    }
}

} // namespace
