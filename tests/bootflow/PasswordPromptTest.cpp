// The password field, the prompt with its attempts and announcements, and the check on entering
// setup. Keys come from a script that answers each wait of the driver in turn.
#include "bootflow/PasswordPrompt.h"

#include "bootflow/BootState.h"
#include "bootflow/BootTimeChecks.h"
#include "tests/bootflow/BootScreenTestSupport.h"

namespace {

// Exercises three layers: ReadPassword fills a buffer from keys, PasswordPrompt compares entries
// and counts attempts, and CheckSetupEntry decides whether to prompt at all and settles the access
// level. The driver code runs through Run, and whenever it waits, the next script entry supplies
// keys or lets time pass. Each wrong password therefore needs two entries, the password and an
// Enter to dismiss the notice. Results are read from AccessLevel, the attempt counter, the
// recorded announcements and the published variables.
constexpr UINTN FIELD_COLUMN = 40;
constexpr UINTN FIELD_ROW = 15;
// The zero character matters: the same scan code with a character counts as typing.
constexpr EFI_INPUT_KEY ESCAPE = {SCAN_ESC, 0};

class PasswordPromptTest : public BootScreenTest {
protected:
    struct Read {
        EFI_STATUS status = EFI_SUCCESS;
        std::u16string text;
        // The buffer past the text: ReadPassword zeroes all of it.
        bool restZero = true;
    };

    Read ReadField(UINTN* timeout = nullptr) {
        Read read;
        // Room for the longest password, its terminator and one guard character that ReadPassword
        // must leave alone. Everything starts as a question mark, so both an unwritten tail and a
        // write past the end can be detected.
        CHAR16 buffer[PASSWORD_MAX_CHARACTERS + 2];
        std::fill(std::begin(buffer), std::end(buffer), u'?');
        host::RunResult run = Run([&] {
            read.status =
                ReadPassword(buffer, PASSWORD_MAX_CHARACTERS, FIELD_COLUMN, FIELD_ROW, timeout);
        });
        EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
        read.text = FromChar16(buffer, PASSWORD_MAX_CHARACTERS + 1);
        // Starts at the terminator and includes the last position the function owns, so leftovers
        // of erased or aborted input are caught.
        for (size_t i = read.text.size(); i <= PASSWORD_MAX_CHARACTERS; i++) {
            read.restZero = read.restZero && buffer[i] == 0;
        }
        EXPECT_EQ(buffer[PASSWORD_MAX_CHARACTERS + 1], u'?') << "written past the buffer";
        return read;
    }

    std::u16string FieldOnConsole() {
        return firmware().console().rowText(FIELD_ROW).substr(FIELD_COLUMN, 20);
    }

    UINT32 Prompt(UINT32 options, UINT32* attempts) {
        // A value that is none of the expected levels, so a run that ends before the prompt
        // returns cannot look like a result.
        UINT32 level = 0xEE;
        host::RunResult run = Run([&] { level = PasswordPrompt(options, attempts, nullptr); });
        EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
        return level;
    }
};

TEST_F(PasswordPromptTest, FieldTakesLettersAndDigitsUpToTwenty) {
    struct Case {
        const char* name;
        std::u16string typed;
        std::u16string text;
    };
    // In the backspace row, "ab" loses its b and gains a c, giving "ac". The 21-letter row ends at
    // t because the u finds the field full, and Enter still works on a full field.
    const Case cases[] = {
        {"letters and digits", u"aZ09\r", u"aZ09"},
        {"a 21st character is ignored", u"abcdefghijklmnopqrstu\r", u"abcdefghijklmnopqrst"},
        {"backspace drops the last character", u"ab\bc\r", u"ac"},
        {"backspace on an empty field does nothing", u"\b\bx\r", u"x"},
        {"other characters are ignored", u"a-b c!\r", u"abc"},
        {"enter alone", u"\r", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on across the rows, so each read is checked for one more reset than
        // before it.
        uint64_t resets = firmware().keyboard().resetCount();
        script.Add(c.typed);
        Read read = ReadField();
        EXPECT_EQ(read.status, EFI_SUCCESS);
        EXPECT_EQ(read.text, c.text);
        EXPECT_TRUE(read.restZero);
        EXPECT_EQ(firmware().keyboard().resetCount(), resets + 1);
    }
}

TEST_F(PasswordPromptTest, FieldShowsOneStarPerCharacter) {
    script.Add(u"abc");
    script.Add(u"\b");
    script.Add(u"\r");
    Read read = ReadField();
    EXPECT_EQ(read.text, u"ab");
    // Enter ends the read without a redraw: the field shows the state after the backspace.
    EXPECT_EQ(FieldOnConsole(), u"**" + std::u16string(18, u' '));
    EXPECT_EQ(firmware().console().attributeAt(FIELD_COLUMN, FIELD_ROW), 0x71);
    // Column 59 is the last cell of the field; checking both ends shows that the colour covers the
    // blanks as well as the stars.
    EXPECT_EQ(firmware().console().attributeAt(FIELD_COLUMN + 19, FIELD_ROW), 0x71);
}

TEST_F(PasswordPromptTest, EscapeAbortsAndEmptiesTheBuffer) {
    script.Add(u"abc");
    script.AddKey(ESCAPE);
    Read read = ReadField();
    EXPECT_EQ(read.status, EFI_ABORTED);
    // The three letters typed before Escape must not reach the caller.
    EXPECT_EQ(read.text, u"");
    EXPECT_TRUE(read.restZero);
}

TEST_F(PasswordPromptTest, EscapeWithACharacterIsNotEscape) {
    script.AddKey({SCAN_ESC, u'q'});
    script.Add(u"\r");
    Read read = ReadField();
    EXPECT_EQ(read.status, EFI_SUCCESS);
    EXPECT_EQ(read.text, u"q");
}

TEST_F(PasswordPromptTest, TimeOutRestartsWithEveryKey) {
    // One key four seconds in, then nothing: the five seconds count again from that key.
    script.Add(u"a", 4 * kUnitsPerSecond);
    // Passed by pointer and counted down by the read, which is why it is 0 after the time-out.
    UINTN timeout = 5;
    uint64_t start = firmware().now();
    Read read = ReadField(&timeout);
    uint64_t waited = firmware().now() - start;
    EXPECT_EQ(read.status, EFI_TIMEOUT);
    EXPECT_EQ(read.text, u"");
    EXPECT_TRUE(read.restZero);
    EXPECT_EQ(timeout, 0u);
    // Four seconds until the key plus a full five after it make nine. If the key did not restart
    // the count, the read would end after five.
    EXPECT_GE(waited, 9 * kUnitsPerSecond);
    EXPECT_LT(waited, 9 * kUnitsPerSecond + kUnitsPerSecond / 10);
    // No timer is left behind.
    EXPECT_FALSE(firmware().events().nextTimerDue().has_value());
}

TEST_F(PasswordPromptTest, WrongPasswordsUseUpTheAttempts) {
    StoreSetup({u"user1", u"admin", 3});
    // Three rounds of two entries each: the wrong password, then Enter to leave the notice.
    for (int i = 0; i < 3; i++) {
        script.Add(u"wrong\r");
        script.Add(u"\r");
    }
    UINT32 attempts = 3;
    EXPECT_EQ(Prompt(0, &attempts), ACCESS_NONE);
    EXPECT_EQ(attempts, 0u);
    EXPECT_EQ(AccessLevel, ACCESS_NONE);
    EXPECT_TRUE(script.UsedUp());
    // After each try, and once more when the prompt gives up.
    EXPECT_EQ(NoticesSent(), 4);
    // The failure is announced once for the whole prompt, not once for each wrong try.
    EXPECT_EQ(announced, (std::vector<std::string>{"started", "failed", "ended"}));
    EXPECT_EQ(ProgressCodes(), std::vector<UINT32>{PASSWORD_PROMPT_PROGRESS_CODE});
}

TEST_F(PasswordPromptTest, EscapeEndsThePromptWithoutUsingAnAttempt) {
    StoreSetup({u"", u"admin", 3});
    script.AddKey(ESCAPE);
    UINT32 attempts = 3;
    EXPECT_EQ(Prompt(0, &attempts), ACCESS_NONE);
    // Giving up is not a wrong entry, so the counter keeps its 3.
    EXPECT_EQ(attempts, 3u);
    EXPECT_EQ(announced, (std::vector<std::string>{"started", "failed", "ended"}));
}

TEST_F(PasswordPromptTest, NoAttemptsLeftFailsWithoutReading) {
    StoreSetup({u"", u"admin", 3});
    script.Add(u"admin\r");
    UINT32 attempts = 0;
    EXPECT_EQ(Prompt(0, &attempts), ACCESS_NONE);
    // The correct password is waiting in the script, yet with no attempts left it must not even be
    // read.
    EXPECT_FALSE(script.UsedUp());
}

TEST_F(PasswordPromptTest, LevelsGiven) {
    struct Case {
        const char* name;
        SetupImage setup;
        UINT32 options;
        std::u16string typed;
        UINT32 level;
        const char* announcement;
    };
    // Each setup gives the user password, the full-access password and the user access byte. With
    // both passwords set, "user1" gives the user level; when it is the only one, the same entry
    // gives full access. The two options let a bare Enter through, one for each level.
    const Case cases[] = {
        {"full-access password", {u"user1", u"admin", 3}, 0, u"admin\r", ACCESS_FULL, "full"},
        {"user password", {u"user1", u"admin", 3}, 0, u"user1\r", ACCESS_USER, "user"},
        {"only a user password counts as full access",
         {u"user1", u"", 3},
         0,
         u"user1\r",
         ACCESS_FULL,
         "full"},
        {"empty entry gives the user level when allowed",
         {u"", u"admin", 3},
         PASSWORD_OPTION_EMPTY_GIVES_USER,
         u"\r",
         ACCESS_USER,
         "user"},
        {"empty entry gives full access when allowed",
         {u"user1", u"", 3},
         PASSWORD_OPTION_EMPTY_GIVES_FULL,
         u"\r",
         ACCESS_FULL,
         "full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSetup(c.setup);
        // The level and the announcements are cleared, and a fresh script is attached, so that
        // nothing from the previous row counts towards this one.
        AccessLevel = ACCESS_NONE;
        announced.clear();
        script = KeyScript();
        script.Add(c.typed);
        script.Attach(firmware());
        UINT32 attempts = 3;
        EXPECT_EQ(Prompt(c.options, &attempts), c.level);
        EXPECT_EQ(AccessLevel, c.level);
        // A successful entry costs no attempt.
        EXPECT_EQ(attempts, 3u);
        EXPECT_EQ(announced, (std::vector<std::string>{"started", c.announcement, "ended"}));
    }
}

TEST_F(PasswordPromptTest, EmptyEntryWithoutTheOptionIsAWrongEntry) {
    StoreSetup({u"", u"admin", 3});
    // The first Enter is the empty entry, the second dismisses the notice, and Escape ends the
    // prompt. Only the empty entry costs an attempt, so 3 becomes 2. The option set here gave full
    // access in LevelsGiven, where no full-access password was stored; with "admin" stored it does
    // not help.
    script.Add(u"\r");
    script.Add(u"\r");
    script.AddKey(ESCAPE);
    UINT32 attempts = 3;
    EXPECT_EQ(Prompt(PASSWORD_OPTION_EMPTY_GIVES_FULL, &attempts), ACCESS_NONE);
    EXPECT_EQ(attempts, 2u);
}

TEST_F(PasswordPromptTest, ScreenIsPutBackWithoutRepaint) {
    StoreSetup({u"user1", u"", 3});
    ClearScreenBuffer(0x4E);
    // A single marked cell and an unusual attribute make the saved screen differ from a freshly
    // cleared one, so the comparison below cannot pass by accident.
    LiveScreen->characters[5] = u'Q';
    // A copy of the whole structure, since the prompt works on the live buffer that the pointer
    // refers to.
    ScreenBuffer before = *LiveScreen;
    script.Add(u"user1\r");
    UINT32 attempts = 3;
    EXPECT_EQ(Prompt(0, &attempts), ACCESS_FULL);
    EXPECT_EQ(std::memcmp(LiveScreen, &before, sizeof(before)), 0);
    // The console was cleared when the password was given and shows nothing of the old screen.
    EXPECT_EQ(firmware().console().charAt(5, 0), u' ');
    EXPECT_EQ(firmware().console().attributeAt(5, 0), 0x07);
}

TEST_F(PasswordPromptTest, HotKeysPendingBeforeThePromptAreActedOnNotTyped) {
    StoreSetup({u"", u"admin", 3});
    // The function key and the text are already queued when the prompt starts. If the text were
    // kept as typing, the scripted Enter would submit "admin" and give full access; the user level
    // shows that the entry was empty. The changed flow shows that F7 was still handled as a hot
    // key.
    firmware().keyboard().pushKey({SCAN_F7, 0});
    firmware().keyboard().pushText(u"admin");
    script.Add(u"\r");
    UINT32 attempts = 3;
    RequestedFlow = 0;
    EXPECT_EQ(Prompt(PASSWORD_OPTION_EMPTY_GIVES_USER, &attempts), ACCESS_USER);
    EXPECT_NE(RequestedFlow, 0u);
}

TEST_F(PasswordPromptTest, WithoutMemoryThePromptFailsCleanly) {
    StoreSetup({u"user1", u"", 3});
    // Comes after StoreSetup, so the passwords are stored and only the prompt itself runs without
    // memory.
    firmware().failAllocationsAfter(0);
    script.Add(u"user1\r");
    script.Add(u"\r");
    UINT32 attempts = 1;
    // The setup variable cannot be read, so no password counts as installed or matches.
    EXPECT_EQ(Prompt(0, &attempts), ACCESS_NONE);
    // Even the right password uses up the single attempt, so the prompt ends by itself after the
    // notice.
    EXPECT_EQ(attempts, 0u);
    EXPECT_TRUE(script.UsedUp());
    firmware().failAllocationsAfter(-1);
}

struct EntryCase {
    const char* name;
    UINT32 levelBefore;
    UINT16 jumper;
    BOOLEAN bypass;
    SetupImage setup;
    std::u16string typed;
    UINT32 level;
    // The published "65" and "66"; nullopt when they are not written.
    std::optional<UINT16> published65;
    std::optional<UINT16> published66;
    bool prompted;
};

TEST_F(PasswordPromptTest, SetupEntrySettlesTheAccessLevel) {
    // The first four rows settle the level without a prompt. After a prompt that gives the user
    // level, the published values follow the user access byte: 3 gives 2 and 0, 2 gives 1 and 0,
    // while 1 and 0 both give 1 and 1. Full access publishes 0 and 0, and a level that was already
    // given publishes nothing.
    const EntryCase cases[] = {
        {"a level already given stays",
         ACCESS_USER,
         0,
         FALSE,
         {u"", u"admin", 3},
         u"",
         ACCESS_USER,
         std::nullopt,
         std::nullopt,
         false},
        {"no full-access password", 0, 0, FALSE, {u"user1", u"", 3}, u"", ACCESS_FULL, 0, 0, false},
        {"jumper in configure position",
         0,
         1,
         FALSE,
         {u"", u"admin", 3},
         u"",
         ACCESS_FULL,
         0,
         0,
         false},
        {"bypass marker", 0, 0, TRUE, {u"", u"admin", 3}, u"", ACCESS_FULL, 0, 0, false},
        {"empty entry, user access 3",
         0,
         0,
         FALSE,
         {u"", u"admin", 3},
         u"\r",
         ACCESS_USER,
         2,
         0,
         true},
        {"empty entry, user access 2",
         0,
         0,
         FALSE,
         {u"", u"admin", 2},
         u"\r",
         ACCESS_USER,
         1,
         0,
         true},
        {"empty entry, user access 0",
         0,
         0,
         FALSE,
         {u"", u"admin", 0},
         u"\r",
         ACCESS_USER,
         1,
         1,
         true},
        {"full-access password",
         0,
         0,
         FALSE,
         {u"user1", u"admin", 3},
         u"admin\r",
         ACCESS_FULL,
         0,
         0,
         true},
        {"user password",
         0,
         0,
         FALSE,
         {u"user1", u"admin", 1},
         u"user1\r",
         ACCESS_USER,
         1,
         1,
         true},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSetup(c.setup);
        // Both variables are removed first, so an absent value means that this row did not publish
        // it.
        Forget(u"65");
        Forget(u"66");
        AccessLevel = c.levelBefore;
        // Reset so that the last check can tell whether the entry check copied the stored access
        // byte.
        UserAccessLevel = 0;
        ConfigJumperMode = c.jumper;
        PasswordBypass = c.bypass;
        announced.clear();
        script = KeyScript();
        if (!c.typed.empty()) {
            script.Add(c.typed);
        }
        script.Attach(firmware());
        host::RunResult run = Run([] { EXPECT_EQ(CheckSetupEntry(), EFI_SUCCESS); });
        EXPECT_EQ(run.end, host::RunEnd::Returned) << run.reason;
        EXPECT_EQ(AccessLevel, c.level);
        EXPECT_EQ(Published(u"65"), c.published65);
        EXPECT_EQ(Published(u"66"), c.published66);
        // An announcement is the sign that the prompt ran, as it reports its start before reading.
        EXPECT_EQ(!announced.empty(), c.prompted);
        // The user access byte is taken over only when a prompt gave the user level. In the first
        // row the user level was there beforehand, so the value stays 0 although the setup holds
        // 3.
        EXPECT_EQ(UserAccessLevel, c.level == ACCESS_USER && c.prompted ? c.setup.userAccess : 0);
    }
}

TEST_F(PasswordPromptTest, SetupEntryHaltsAfterThreeWrongPasswords) {
    StoreSetup({u"", u"admin", 3});
    // Three wrong passwords, each with its notice, use up the attempts that the entry check allows
    // before it halts.
    for (int i = 0; i < 3; i++) {
        script.Add(u"wrong\r");
        script.Add(u"\r");
    }
    host::RunResult run = Run([] { CheckSetupEntry(); });
    // The check must not return to its caller here, or setup could be entered without a password.
    EXPECT_EQ(run.end, host::RunEnd::Halted);
    EXPECT_EQ(run.reason, kHaltReason);
    EXPECT_EQ(AccessLevel, ACCESS_NONE);
    EXPECT_TRUE(script.UsedUp());
}

TEST_F(PasswordPromptTest, SetupEntryHookRunsTheCheck) {
    StoreSetup({u"user1", u"", 3});
    // Called directly, without Run or a script: with no full-access password stored the check
    // grants full access without prompting, so there is no wait to answer.
    EXPECT_EQ(SetupEntryHook(), EFI_SUCCESS);
    EXPECT_EQ(AccessLevel, ACCESS_FULL);
}

} // namespace
