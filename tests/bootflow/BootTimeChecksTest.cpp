// The boot-time checks: the warnings screen, the jumper and bypass rules that decide whether a
// password is asked for, and the loops that insist on the full-access password after a chassis
// intrusion.
#include "bootflow/BootTimeChecks.h"

#include "board/BoardSettings.h"
#include "bootflow/BootState.h"
#include "tests/bootflow/BootScreenTestSupport.h"

namespace {

class BootTimeChecksTest : public BootScreenTest {
protected:
    // What the warnings screen needs: the log holding the warning it shows and a console control
    // that starts on the logo's graphics screen.
    void InstallWarningsScreenProtocols() {
        InstallWarningLog({BOOT_WARNING_CODE});
        InstallConsoleControl(EfiConsoleControlScreenGraphics);
    }

    void SetBypass(uint8_t first, uint8_t second) {
        firmware().setCmos(PASSWORD_BYPASS_CMOS_FIRST, first);
        firmware().setCmos(PASSWORD_BYPASS_CMOS_SECOND, second);
    }

    // The stored state the password checks read: the setup passwords, the jumper in its normal
    // position and the chassis-intrusion flag.
    void StoreCheckState(const SetupImage& setup, uint8_t intrusion) {
        StoreSetup(setup);
        StoreJumper(0);
        StoreIntrusion(intrusion);
    }

    // The checks in a driver run: whether they returned (and with what) or halted.
    host::RunResult Check(BOOLEAN* result) {
        return Run([result] { *result = RunBootTimeChecks(); });
    }

    // The checks in a driver run that must return; their result.
    BOOLEAN CheckReturns() {
        BOOLEAN result = FALSE;
        host::RunResult run = Check(&result);
        EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
        return result;
    }
};

// The run ended in HaltSystem, not in a wait that nothing could end.
void ExpectHalted(const host::RunResult& run) {
    EXPECT_EQ(run.end, host::RunEnd::Halted);
    EXPECT_EQ(run.reason, kHaltReason);
}

struct QuietCase {
    const char* name;
    std::optional<uint16_t> jumper;
    SetupImage setup;
    bool intrusion;
    uint8_t cmosFirst, cmosSecond;
    UINT16 jumperModeAfter;
    BOOLEAN bypass;
};

TEST_F(BootTimeChecksTest, CasesThatAskForNoPassword) {
    const uint8_t marker = BOARD_PASSWORD_BYPASS_MARKER;
    const QuietCase cases[] = {
        {"intrusion without passwords", 0, {}, true, 0, 0, 0, FALSE},
        {"only a full-access password and no intrusion", 0, {u"", u"admin"}, false, 0, 0, 0, FALSE},
        {"jumper state missing", std::nullopt, {u"user1", u"admin"}, true, 0, 0, 0, FALSE},
        {"jumper in configure position", 1, {u"user1", u"admin"}, true, 0, 0, 1, FALSE},
        {"jumper state 2 changes nothing", 2, {u"user1", u"admin"}, true, 0, 0, 0, FALSE},
        {"bypass marker in both bytes", 0, {u"user1", u"admin"}, true, marker, marker, 0, TRUE},
    };
    for (const QuietCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSetup(c.setup);
        Forget(u"67");
        if (c.jumper) {
            StoreJumper(*c.jumper);
        }
        StoreIntrusion(c.intrusion ? 1 : 0);
        SetBypass(c.cmosFirst, c.cmosSecond);
        ConfigJumperMode = 0;
        PasswordBypass = FALSE;
        BOOLEAN result = TRUE;
        host::RunResult run = Check(&result);
        EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
        EXPECT_FALSE(result);
        EXPECT_TRUE(announced.empty());
        EXPECT_EQ(ConfigJumperMode, c.jumperModeAfter);
        EXPECT_EQ(PasswordBypass, c.bypass);
        EXPECT_EQ(AccessLevel, ACCESS_NONE);
        // An intrusion nobody answered for stays recorded.
        EXPECT_EQ(Stored(u"ChsisIntr", SETUP_VARIABLE_GUID), Bytes{uint8_t(c.intrusion ? 1 : 0)});
    }
}

TEST_F(BootTimeChecksTest, BypassMarkerInOneByteOnlyStillAsks) {
    const uint8_t marker = BOARD_PASSWORD_BYPASS_MARKER;
    const std::pair<uint8_t, uint8_t> bytes[] = {{marker, 0}, {0, marker}};
    StoreCheckState({u"user1", u""}, 0);
    for (auto [first, second] : bytes) {
        SCOPED_TRACE(::testing::Message() << int(first) << " " << int(second));
        SetBypass(first, second);
        AccessLevel = ACCESS_NONE;
        announced.clear();
        script = KeyScript();
        script.Add(u"user1\r");
        script.Attach(firmware());
        EXPECT_TRUE(CheckReturns());
        EXPECT_FALSE(PasswordBypass);
        EXPECT_EQ(announced.front(), "started");
    }
}

TEST_F(BootTimeChecksTest, OnlyAUserPasswordGivesFullAccessAndClearsTheIntrusion) {
    const bool intrusions[] = {false, true};
    StoreSetup({u"user1", u""});
    StoreJumper(0);
    for (bool intrusion : intrusions) {
        SCOPED_TRACE(intrusion ? "intrusion" : "no intrusion");
        StoreIntrusion(intrusion ? 1 : 0);
        AccessLevel = ACCESS_NONE;
        script = KeyScript();
        script.Add(u"user1\r");
        script.Attach(firmware());
        EXPECT_TRUE(CheckReturns());
        EXPECT_EQ(AccessLevel, ACCESS_FULL);
        EXPECT_FALSE(IntrusionStored());
    }
}

TEST_F(BootTimeChecksTest, WithoutIntrusionTheUserPasswordIsEnough) {
    StoreCheckState({u"user1", u"admin", 3}, 0);
    script.Add(u"user1\r");
    EXPECT_TRUE(CheckReturns());
    EXPECT_EQ(AccessLevel, ACCESS_USER);
    EXPECT_EQ(NoticesSent(), 0);
    EXPECT_TRUE(IntrusionStored());
}

TEST_F(BootTimeChecksTest, IntrusionInsistsOnTheFullAccessPassword) {
    StoreCheckState({u"user1", u"admin", 3}, 1);
    script.Add(u"user1\r");
    // The intrusion notice waits for Enter.
    script.Add(u"\r");
    script.Add(u"admin\r");
    EXPECT_TRUE(CheckReturns());
    EXPECT_TRUE(script.UsedUp());
    EXPECT_EQ(NoticesSent(), 1);
    EXPECT_EQ(AccessLevel, ACCESS_FULL);
    EXPECT_FALSE(IntrusionStored());
    EXPECT_EQ(announced,
              (std::vector<std::string>{"started", "user", "ended", "started", "full", "ended"}));
}

TEST_F(BootTimeChecksTest, IntrusionCountsWrongEntriesAcrossPromptsThenHalts) {
    StoreCheckState({u"user1", u"admin", 3}, 1);
    // A notice that waits for Enter follows every entry: the wrong ones and, after the user
    // password, the intrusion notice.
    for (const char16_t* entry : {u"wrong\r", u"user1\r", u"wrong\r", u"wrong\r"}) {
        script.Add(entry);
        script.Add(u"\r");
    }
    BOOLEAN result = FALSE;
    ExpectHalted(Check(&result));
    EXPECT_TRUE(script.UsedUp());
    EXPECT_TRUE(IntrusionStored());
    EXPECT_EQ(announced.back(), "ended");
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "failed"), 1);
}

TEST_F(BootTimeChecksTest, IntrusionWithOnlyAFullAccessPassword) {
    StoreCheckState({u"", u"admin"}, 1);
    script.Add(u"admin\r");
    EXPECT_TRUE(CheckReturns());
    EXPECT_EQ(AccessLevel, ACCESS_FULL);
    EXPECT_FALSE(IntrusionStored());
}

TEST_F(BootTimeChecksTest, EscapeAtTheBootPromptHalts) {
    StoreCheckState({u"", u"admin"}, 1);
    script.AddKey({SCAN_ESC, 0});
    BOOLEAN result = FALSE;
    ExpectHalted(Check(&result));
    EXPECT_TRUE(IntrusionStored());
}

struct WarningCase {
    const char* name;
    // The setup variable: its show-warnings byte, or nullopt for none; oversized makes it too long
    // for its buffer.
    std::optional<uint8_t> showWarnings;
    bool oversized;
    bool logInstalled, controlInstalled, logged;
    bool shown;
};

const WarningCase kWarningCases[] = {
    {"shown", 1, false, true, true, true, true},
    {"turned off in setup", 0, false, true, true, true, false},
    {"setup unreadable", std::nullopt, false, true, true, true, true},
    {"setup too long to read", 0, true, true, true, true, true},
    {"warning 8 not logged", 1, false, true, true, false, false},
    {"no warning log", 1, false, false, true, true, false},
    {"no console control", 1, false, true, false, true, false},
};

// The firmware's protocols stay for the life of the machine, so every row gets a machine of its
// own.
class WhenTheWarningsAreShownTest : public BootTimeChecksTest,
                                    public ::testing::WithParamInterface<WarningCase> {};

TEST_P(WhenTheWarningsAreShownTest, FollowsTheSetupTheLogAndTheConsoleControl) {
    const WarningCase& c = GetParam();
    SCOPED_TRACE(c.name);
    Forget(u"Setup");
    if (c.showWarnings) {
        Bytes setup = SetupBytes({u"", u"", 0, *c.showWarnings});
        setup.resize(c.oversized ? 421 : 420);
        Store(u"Setup", SETUP_VARIABLE_GUID, kNvBsRt, setup);
    }
    if (c.logInstalled) {
        InstallWarningLog(c.logged ? std::vector<uint32_t>{BOOT_WARNING_CODE}
                                   : std::vector<uint32_t>{});
    }
    if (c.controlInstalled) {
        InstallConsoleControl(EfiConsoleControlScreenGraphics);
    }
    WarningsShown = FALSE;
    EXPECT_EQ(ShowBootWarnings(), c.shown);
    EXPECT_EQ(WarningsShown, c.shown);
    if (c.controlInstalled) {
        EXPECT_EQ(ScreenMode(),
                  c.shown ? EfiConsoleControlScreenText : EfiConsoleControlScreenGraphics);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WhenTheWarningsAreShownTest, ::testing::ValuesIn(kWarningCases));

TEST_F(BootTimeChecksTest, WarningsScreenThenEnterThenTheChecks) {
    InstallWarningsScreenProtocols();
    StoreSetup({u"", u"", 0, 1});
    StoreJumper(0);
    // Only a plain Enter continues: a function key that carries a carriage return does not.
    script.AddKey({SCAN_F1, u'\r'});
    script.Add(u"x");
    script.Add(u"\r");
    EXPECT_TRUE(CheckReturns());
    EXPECT_TRUE(script.UsedUp());
    EXPECT_EQ(ScreenMode(), EfiConsoleControlScreenText);
    std::vector<std::string> lines = firmware().console().screenLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "The following are warnings that were detected during this boot.");
    EXPECT_EQ(lines[1], "These can be viewed in setup on the Event Log Page.");
    EXPECT_EQ(lines[2], "WARNING : Chassis fan failure");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Press <Enter> to Continue.");
}

TEST_F(BootTimeChecksTest, WarningLineIsCutToItsBuffer) {
    std::vector<std::optional<std::u16string>> strings(137, u"");
    strings[136] = std::u16string(300, u'w');
    ASSERT_EQ(InstallDriverStrings(firmware(), strings), EFI_SUCCESS);
    InstallWarningsScreenProtocols();
    EXPECT_TRUE(ShowBootWarnings());
    const host::ConsoleCall& last = firmware().console().calls().back();
    ASSERT_EQ(last.kind, host::ConsoleCallKind::OutputString);
    EXPECT_EQ(last.text, u"WARNING : " + std::u16string(117, u'w'));
}

TEST_F(BootTimeChecksTest, WaitForEnterWithoutKeyboardReturnsAtOnce) {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* keyboard = SystemTable->ConIn;
    SystemTable->ConIn = nullptr;
    firmware().console().clearCalls();
    host::RunResult run = Run([] { WaitForEnter(); });
    SystemTable->ConIn = keyboard;
    EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
    EXPECT_TRUE(firmware().console().calls().empty());
}

TEST_F(BootTimeChecksTest, BootWarningsHookRunsTheChecks) {
    StoreSetup({u"", u"admin"});
    StoreJumper(1);
    EXPECT_FALSE(BootWarningsHook());
    EXPECT_EQ(ConfigJumperMode, 1);
}

} // namespace
