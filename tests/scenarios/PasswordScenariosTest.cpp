// Passwords set and cleared in the demo board's setup, over two boots that share one variable
// file as a board's flash would: the setup variable holds only the one-way form, and the next boot
// asks for the password where the access rules say (setup entry for the administrator password,
// the boot itself for the user password).
#include "core/PasswordEncoder.h"
#include "sim/Simulator.h"
#include "tests/scenarios/ScenarioRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t USER_FIELD = 19;
constexpr size_t ADMIN_FIELD = 59;
constexpr size_t FIELD_SIZE = 40;

using scenario::DemoBoard;
using scenario::ReadText;

std::vector<uint8_t> Field(const std::u16string& text) {
    std::vector<uint8_t> field(FIELD_SIZE, 0);
    for (size_t i = 0; i < text.size(); i++) {
        field[2 * i] = static_cast<uint8_t>(text[i]);
    }
    return field;
}
std::vector<uint8_t> OneWay(const std::u16string& text) {
    std::vector<uint8_t> field = Field(text);
    EncodePassword(field.data(), field.size());
    return field;
}

class PasswordScenariosTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs of the suite in other build folders off this store.
        store_ = ::testing::TempDir() + "password-scenario-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vars";
        std::remove(store_.c_str());
    }
    void TearDown() override { std::remove(store_.c_str()); }

    // One boot of the demo machine on the shared store; the first starts from the machine's own
    // variables.
    void Boot(const std::string& keys, sim::StopWhen stopWhen, bool fresh = false) {
        std::string error;
        std::optional<sim::SimulationOptions> options = scenario::Options(
            ReadText(scenario::Machine80x25Path()), keys, stopWhen, &error);
        ASSERT_TRUE(options.has_value()) << error;
        options->timeLimit = 120 * sim::SECOND;
        options->variableFile = store_;
        options->fresh = fresh;
        options->log.textOutput = false;
        result_ = sim::Simulate(DemoBoard(), *options);
    }

    bool ScreenShows(const std::string& text) const {
        return scenario::ScreenRowOf(result_.screen, text) >= 0;
    }

    std::vector<uint8_t> SetupField(size_t offset) const {
        for (const host::Variable& variable : result_.variables) {
            if (variable.name == u"Setup" && variable.data.size() >= offset + FIELD_SIZE) {
                return {variable.data.begin() + offset,
                        variable.data.begin() + offset + FIELD_SIZE};
            }
        }
        return {};
    }

    // No variable holds the typed password's characters.
    bool AnyVariableHolds(const std::u16string& text) const {
        std::vector<uint8_t> plain = Field(text);
        plain.resize(2 * text.size());
        for (const host::Variable& variable : result_.variables) {
            if (std::search(variable.data.begin(), variable.data.end(), plain.begin(),
                            plain.end()) != variable.data.end()) {
                return true;
            }
        }
        return false;
    }

    std::string store_;
    sim::SimulationResult result_;
};

TEST_F(PasswordScenariosTest, AnAdministratorPasswordIsAskedForAtTheNextSetupEntry) {
    // Security page: the administrator password is its first question.
    Boot("wait 1s F2 Right Right Enter \"Adm1n\" Enter \"Adm1n\" Enter F10 Enter",
         sim::StopWhen::Booted, true);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    EXPECT_EQ(SetupField(ADMIN_FIELD), OneWay(u"Adm1n"));
    EXPECT_EQ(SetupField(USER_FIELD), std::vector<uint8_t>(FIELD_SIZE, 0));
    EXPECT_FALSE(AnyVariableHolds(u"Adm1n"));

    // The next boot goes on without asking; setup asks, and refuses a wrong password.
    Boot("wait 1s F2 \"wrong\" Enter", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason << result_.log;
    EXPECT_TRUE(ScreenShows("Enter Password"));
    EXPECT_TRUE(ScreenShows("Invalid Password"));
    EXPECT_FALSE(ScreenShows("Main  Advanced"));
    EXPECT_FALSE(ScreenShows("wrong"));

    Boot("wait 1s F2 \"Adm1n\" Enter", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason << result_.log;
    EXPECT_TRUE(ScreenShows("Main  Advanced"));
}

TEST_F(PasswordScenariosTest, AUserPasswordIsAskedForAtBoot) {
    Boot("wait 1s F2 Right Right Down Enter \"user2\" Enter \"user2\" Enter F10 Enter",
         sim::StopWhen::Booted, true);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    EXPECT_EQ(SetupField(USER_FIELD), OneWay(u"user2"));
    EXPECT_FALSE(AnyVariableHolds(u"user2"));

    // Asked for before the time-out, with no key pressed; the right one boots.
    Boot("wait 2s \"user2\" Enter", sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    Boot("", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason << result_.log;
    EXPECT_TRUE(ScreenShows("Enter Password"));
}

TEST_F(PasswordScenariosTest, AnEmptyNewPasswordClearsIt) {
    Boot("wait 1s F2 Right Right Enter \"Adm1n\" Enter \"Adm1n\" Enter F10 Enter",
         sim::StopWhen::Booted, true);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    // The current password, then an empty new one twice.
    Boot("wait 1s F2 \"Adm1n\" Enter Right Right Enter \"Adm1n\" Enter Enter Enter F10 Enter",
         sim::StopWhen::Booted);
    ASSERT_EQ(result_.outcome, sim::Outcome::Booted) << result_.reason << result_.log;
    EXPECT_EQ(SetupField(ADMIN_FIELD), std::vector<uint8_t>(FIELD_SIZE, 0));
    Boot("wait 1s F2", sim::StopWhen::Idle);
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason << result_.log;
    EXPECT_FALSE(ScreenShows("Enter Password"));
    EXPECT_TRUE(ScreenShows("Main  Advanced"));
}

} // namespace
