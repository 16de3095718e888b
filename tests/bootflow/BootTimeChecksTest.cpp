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
    void SetUp() override {
        BootScreenTest::SetUp();
        warningLog.logged.insert(BOOT_WARNING_CODE);
    }

    void InstallWarningLog() { Install(WARNING_LOG_PROTOCOL_GUID, warningLog.protocol()); }
    void InstallConsoleControl() {
        Install(EFI_CONSOLE_CONTROL_PROTOCOL_GUID, consoleControl.protocol());
    }

    void SetBypass(uint8_t first, uint8_t second) {
        firmware().setCmos(PASSWORD_BYPASS_CMOS_FIRST, first);
        firmware().setCmos(PASSWORD_BYPASS_CMOS_SECOND, second);
    }

    // The checks in a driver run: whether they returned (and with what) or halted.
    host::RunResult Check(BOOLEAN* result) {
        return Run([result] { *result = RunBootTimeChecks(); });
    }

    FakeWarningLog warningLog;
    FakeConsoleControl consoleControl;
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
    StoreSetup({u"user1", u""});
    StoreJumper(0);
    for (auto [first, second] : bytes) {
        SCOPED_TRACE(::testing::Message() << int(first) << " " << int(second));
        SetBypass(first, second);
        AccessLevel = ACCESS_NONE;
        announced.clear();
        script = KeyScript();
        script.Add(u"user1\r");
        script.Attach(firmware());
        BOOLEAN result = FALSE;
        host::RunResult run = Check(&result);
        EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
        EXPECT_TRUE(result);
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
        BOOLEAN result = FALSE;
        host::RunResult run = Check(&result);
        EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
        EXPECT_TRUE(result);
        EXPECT_EQ(AccessLevel, ACCESS_FULL);
        EXPECT_FALSE(IntrusionStored());
    }
}

TEST_F(BootTimeChecksTest, WithoutIntrusionTheUserPasswordIsEnough) {
    StoreSetup({u"user1", u"admin", 3});
    StoreJumper(0);
    StoreIntrusion(0);
    script.Add(u"user1\r");
    BOOLEAN result = FALSE;
    host::RunResult run = Check(&result);
    EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
    EXPECT_TRUE(result);
    EXPECT_EQ(AccessLevel, ACCESS_USER);
    EXPECT_EQ(NoticesSent(), 0);
    EXPECT_TRUE(IntrusionStored());
}

TEST_F(BootTimeChecksTest, IntrusionInsistsOnTheFullAccessPassword) {
    StoreSetup({u"user1", u"admin", 3});
    StoreJumper(0);
    StoreIntrusion(1);
    script.Add(u"user1\r");
    // The intrusion notice waits for Enter.
    script.Add(u"\r");
    script.Add(u"admin\r");
    BOOLEAN result = FALSE;
    host::RunResult run = Check(&result);
    EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
    EXPECT_TRUE(result);
    EXPECT_TRUE(script.UsedUp());
    EXPECT_EQ(NoticesSent(), 1);
    EXPECT_EQ(AccessLevel, ACCESS_FULL);
    EXPECT_FALSE(IntrusionStored());
    EXPECT_EQ(announced,
              (std::vector<std::string>{"started", "user", "ended", "started", "full", "ended"}));
}

TEST_F(BootTimeChecksTest, IntrusionCountsWrongEntriesAcrossPromptsThenHalts) {
    StoreSetup({u"user1", u"admin", 3});
    StoreJumper(0);
    StoreIntrusion(1);
    script.Add(u"wrong\r");
    script.Add(u"\r");
    script.Add(u"user1\r");
    script.Add(u"\r");
    script.Add(u"wrong\r");
    script.Add(u"\r");
    script.Add(u"wrong\r");
    script.Add(u"\r");
    BOOLEAN result = FALSE;
    ExpectHalted(Check(&result));
    EXPECT_TRUE(script.UsedUp());
    EXPECT_TRUE(IntrusionStored());
    EXPECT_EQ(announced.back(), "ended");
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "failed"), 1);
}

TEST_F(BootTimeChecksTest, IntrusionWithOnlyAFullAccessPassword) {
    StoreSetup({u"", u"admin"});
    StoreJumper(0);
    StoreIntrusion(1);
    script.Add(u"admin\r");
    BOOLEAN result = FALSE;
    host::RunResult run = Check(&result);
    EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
    EXPECT_TRUE(result);
    EXPECT_EQ(AccessLevel, ACCESS_FULL);
    EXPECT_FALSE(IntrusionStored());
}

TEST_F(BootTimeChecksTest, EscapeAtTheBootPromptHalts) {
    StoreSetup({u"", u"admin"});
    StoreJumper(0);
    StoreIntrusion(1);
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

TEST_F(BootTimeChecksTest, WhenTheWarningsAreShown) {
    const WarningCase cases[] = {
        {"shown", 1, false, true, true, true, true},
        {"turned off in setup", 0, false, true, true, true, false},
        {"setup unreadable", std::nullopt, false, true, true, true, true},
        {"setup too long to read", 0, true, true, true, true, true},
        {"warning 8 not logged", 1, false, true, true, false, false},
        {"no warning log", 1, false, false, true, true, false},
        {"no console control", 1, false, true, false, true, false},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        Forget(u"Setup");
        if (c.showWarnings) {
            Bytes setup = SetupBytes({u"", u"", 0, *c.showWarnings});
            setup.resize(c.oversized ? 421 : 420);
            Store(u"Setup", SETUP_VARIABLE_GUID, kNvBsRt, setup);
        }
        FakeWarningLog log;
        FakeConsoleControl control;
        if (c.logged) {
            log.logged.insert(BOOT_WARNING_CODE);
        }
        if (c.logInstalled) {
            Install(WARNING_LOG_PROTOCOL_GUID, log.protocol());
        }
        if (c.controlInstalled) {
            Install(EFI_CONSOLE_CONTROL_PROTOCOL_GUID, control.protocol());
        }
        WarningsShown = FALSE;
        EXPECT_EQ(ShowBootWarnings(), c.shown);
        EXPECT_EQ(WarningsShown, c.shown);
        EXPECT_EQ(control.modesSet.size(), c.shown ? 1u : 0u);
        UninstallAll(WARNING_LOG_PROTOCOL_GUID);
        UninstallAll(EFI_CONSOLE_CONTROL_PROTOCOL_GUID);
    }
}

TEST_F(BootTimeChecksTest, WarningsScreenThenEnterThenTheChecks) {
    InstallWarningLog();
    InstallConsoleControl();
    StoreSetup({u"", u"", 0, 1});
    StoreJumper(0);
    // Only a plain Enter continues: a function key that carries a carriage return does not.
    script.AddKey({SCAN_F1, u'\r'});
    script.Add(u"x");
    script.Add(u"\r");
    BOOLEAN result = FALSE;
    host::RunResult run = Check(&result);
    EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
    EXPECT_TRUE(result);
    EXPECT_TRUE(script.UsedUp());
    EXPECT_EQ(consoleControl.mode, EfiConsoleControlScreenText);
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
    MarkPool();
    InstallWarningLog();
    InstallConsoleControl();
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
