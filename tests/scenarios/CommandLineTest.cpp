// The bootsim command line: which options make a headless run, what --until waits for, bad
// options, the report and the exit status.
#include "sim/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(CommandLineTest, OptionsSetTheRun) {
    struct Case {
        std::vector<std::string> arguments;
        bool headless;
        sim::StopWhen stopWhen;
        std::string stopText;
    };
    const Case CASES[] = {
        {{}, false, sim::StopWhen::Never, ""},
        {{"--board", "b", "--machine", "m"}, false, sim::StopWhen::Never, ""},
        {{"--keys", "k"}, true, sim::StopWhen::Never, ""},
        {{"--until", "booted"}, true, sim::StopWhen::Booted, ""},
        {{"--until", "halted"}, true, sim::StopWhen::Halted, ""},
        {{"--until", "setup"}, true, sim::StopWhen::Setup, ""},
        {{"--until", "Boot Menu"}, true, sim::StopWhen::ScreenText, "Boot Menu"},
        {{"--screen=attr"}, true, sim::StopWhen::Never, ""},
        {{"--vars", "--log"}, true, sim::StopWhen::Never, ""},
        {{"--until", "idle"}, true, sim::StopWhen::Idle, ""},
        {{"--grid", "g", "--png", "p"}, true, sim::StopWhen::Never, ""},
        {{"--variables", "v", "--fresh"}, false, sim::StopWhen::Never, ""},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(::testing::PrintToString(row.arguments));
        std::string message;
        std::optional<sim::CommandLine> command = sim::ParseCommandLine(row.arguments, &message);
        ASSERT_TRUE(command.has_value()) << message;
        EXPECT_EQ(command->headless, row.headless);
        EXPECT_EQ(command->stopWhen, row.stopWhen);
        EXPECT_EQ(command->stopText, row.stopText);
    }
}

// The machine path is built from the board folder when --machine is absent: "x" gives
// "x/machine.desc". Without --board the demo board's folder is taken.
TEST(CommandLineTest, TheMachineDefaultsToTheBoardsOwn) {
    std::string message;
    std::optional<sim::CommandLine> command = sim::ParseCommandLine({"--board", "x"}, &message);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->machine, "x/machine.desc");
    command = sim::ParseCommandLine({}, &message);
    EXPECT_EQ(command->board, sim::DemoBoardFolder());
}

TEST(CommandLineTest, LogStoreAndLimitOptionsAreRead) {
    std::string message;
    std::optional<sim::CommandLine> command =
        sim::ParseCommandLine({"--log=events", "--log-bytes", "8", "--time-limit", "90s",
                               "--variables", "store.vars", "--fresh"},
                              &message);
    ASSERT_TRUE(command.has_value()) << message;
    EXPECT_TRUE(command->log);
    EXPECT_FALSE(command->logTextOutput);
    EXPECT_EQ(command->logBytes, 8u);
    EXPECT_EQ(command->timeLimit, 90 * sim::SECOND);
    EXPECT_EQ(command->variableFile, "store.vars");
    EXPECT_TRUE(command->fresh);
    command = sim::ParseCommandLine({"--log"}, &message);
    ASSERT_TRUE(command.has_value()) << message;
    EXPECT_TRUE(command->logTextOutput);
    EXPECT_EQ(command->timeLimit, 0u);
}

TEST(CommandLineTest, TheDefaultStoreLivesInTheUsersStateFolder) {
    std::string state = ::testing::TempDir() + "bootsim-state-" + std::to_string(getpid());
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(sim::DefaultVariableFile("/src/boards/demo/"), state + "/bootsim/demo.vars");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", state.c_str(), 1);
    EXPECT_EQ(sim::DefaultVariableFile("boards/demo"), state + "/.local/state/bootsim/demo.vars");
}

TEST(CommandLineTest, BadOptionsAreRefusedWithTheUsage) {
    const std::vector<std::string> CASES[] = {{"--frobnicate"},
                                              {"--keys"},
                                              {"--until"},
                                              {"x"},
                                              {"--time-limit", "0s"},
                                              {"--time-limit", "10"},
                                              {"--time-limit", "100000s"},
                                              {"--log-bytes", "-1"},
                                              {"--log-bytes", "1000000"}};
    for (const std::vector<std::string>& arguments : CASES) {
        SCOPED_TRACE(arguments[0]);
        std::string message;
        EXPECT_FALSE(sim::ParseCommandLine(arguments, &message).has_value());
        EXPECT_NE(message.find("usage: bootsim"), std::string::npos);
    }
}

// With no wait asked for, a run that boots or halts counts as a success and one that loops does
// not. With a wait, only the outcome that was waited for gives 0: a boot while waiting for setup
// gives 1.
TEST(CommandLineTest, TheExitStatusSaysWhetherTheRunEndedAsAsked) {
    struct Case {
        sim::StopWhen stopWhen;
        sim::Outcome outcome;
        int status;
    };
    const Case CASES[] = {{sim::StopWhen::Never, sim::Outcome::Booted, 0},
                          {sim::StopWhen::Never, sim::Outcome::Halted, 0},
                          {sim::StopWhen::Never, sim::Outcome::Looping, 1},
                          {sim::StopWhen::Booted, sim::Outcome::Halted, 1},
                          {sim::StopWhen::Halted, sim::Outcome::Halted, 0},
                          {sim::StopWhen::Setup, sim::Outcome::Setup, 0},
                          {sim::StopWhen::Setup, sim::Outcome::Booted, 1},
                          {sim::StopWhen::ScreenText, sim::Outcome::ScreenText, 0},
                          {sim::StopWhen::ScreenText, sim::Outcome::TimeLimit, 1}};
    for (const Case& row : CASES) {
        SCOPED_TRACE(sim::OutcomeName(row.outcome));
        sim::CommandLine command;
        command.stopWhen = row.stopWhen;
        sim::SimulationResult result;
        result.outcome = row.outcome;
        EXPECT_EQ(sim::ExitStatus(command, result), row.status);
    }
}

// The run ended because it booted, not because the text was seen, yet the status is 0 as the text
// stands on the last screen. Another text that is not there gives 1.
TEST(CommandLineTest, AScreenTextOnTheLastScreenMeetsTheWait) {
    sim::CommandLine command;
    command.stopWhen = sim::StopWhen::ScreenText;
    command.stopText = "load options";
    sim::SimulationResult result;
    result.outcome = sim::Outcome::Booted;
    result.screen = {u"TESTLOADER: started", u"TESTLOADER: load options (none)"};
    EXPECT_EQ(sim::ExitStatus(command, result), 0);
    command.stopText = "Boot Menu";
    EXPECT_EQ(sim::ExitStatus(command, result), 1);
}

TEST(CommandLineTest, TheReportShowsWhatWasAskedFor) {
    sim::SimulationResult result;
    result.outcome = sim::Outcome::Halted;
    result.reason = "nothing to boot";
    // The second row is blank, and the report must keep its two spaces rather than trim them.
    result.screen = {u"Hello", u"  "};
    // Attributes are printed as two lines under their row, one hex digit per cell: first the low
    // halves, then the high ones. 1F 1F 07 07 70 becomes "ff770" and "11007".
    result.attributes = {{0x1F, 0x1F, 0x07, 0x07, 0x70}, {0x07, 0x07}};
    // Name, GUID, attributes and data, in that order. The report adds the size and prints the data
    // as hex without gaps, so 0, 0, 1, 0 reads 00000100.
    result.variables = {
        {u"BootOrder",
         {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}},
         7,
         {0, 0, 1, 0}}};
    result.log = "   0.000s key F2\n";
    sim::CommandLine command;
    command.screen = true;
    command.screenAttributes = true;
    command.vars = true;
    command.log = true;
    EXPECT_EQ(sim::FormatReport(command, result),
              "halted: nothing to boot\n"
              "--- screen\n"
              "Hello\nff770\n11007\n"
              "  \n77\n00\n"
              "--- variables\n"
              "BootOrder 8BE4DF61-93CA-11D2-AA0D-00E098032B8C attributes 7 size 4 00000100\n"
              "--- log\n"
              "   0.000s key F2\n");
}

} // namespace
