// Another driver's forms and pop-ups shown while the boot-time screens' background hot-key poll is
// alive, before the boot manager takes over: the keys typed into them must reach them, not the
// poll, and the poll goes on once they are done.
#include "boot/DefaultValues.h"
#include "boot/ValueCache.h"
#include "bootflow/BootScreens.h"
#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "bootflow/PublishedInterfaces.h"
#include "forms/FormStrings.h"
#include "forms/InternedStrings.h"
#include "tests/bootflow/BootScreenTestSupport.h"

#include <deque>

namespace {

constexpr uint64_t POLL_PERIOD = kUnitsPerSecond / 2;
constexpr UINTN POLL_PERIOD_MICROSECONDS = 500000;
constexpr EFI_INPUT_KEY ENTER = {SCAN_NULL, u'\r'};
constexpr EFI_INPUT_KEY F2 = {SCAN_F2, 0};
constexpr EFI_INPUT_KEY F4 = {SCAN_F4, 0};
constexpr const CHAR16* POP_UP_LINE = u"Press a key";
constexpr const CHAR16* TEXT_POP_UP_LINE = u"Enter the code";

class FormBrowserDuringBootScreensTest : public BootScreenTest {
protected:
    void SetUp() override {
        BootScreenTest::SetUp();
        // A text-only machine: the screens wait for the boot manager or the forms browser.
        firmware().framework().installConsoleControl();
        ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
        ASSERT_EQ(ConsoleControl, nullptr);
    }

    // The boot-time screens, and the pop-ups' lines added to the driver's strings as a first
    // showing leaves them: what lives on with the driver is not counted as the tests' leak.
    void RunBootScreens() {
        RunBootScreensIfNotYet();
        ASSERT_NE(HotKeyTimer, nullptr);
        ASSERT_EQ(firmware().events().nextTimerDue(), firmware().now() + POLL_PERIOD);
        for (const CHAR16* line : {POP_UP_LINE, TEXT_POP_UP_LINE}) {
            ASSERT_NE(InternHiiString(DriverStringsHandle, line), INVALID_STRING_TOKEN);
        }
        MarkPool();
    }

    // From now on, one key each time the background poll is due, queued by the keyboard's own
    // timer just before the poll runs: the poll gets the first look at each of them.
    void TypeWhenThePollIsDue(std::initializer_list<EFI_INPUT_KEY> keys) {
        keys_.assign(keys);
        EFI_EVENT event = nullptr;
        ASSERT_EQ(BootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, QueueKey,
                                            this, &event),
                  EFI_SUCCESS);
        ASSERT_EQ(BootServices->SetTimer(event, TimerPeriodic, POLL_PERIOD), EFI_SUCCESS);
    }

    static VOID EFIAPI QueueKey(EFI_EVENT, VOID* context) {
        auto* test = static_cast<FormBrowserDuringBootScreensTest*>(context);
        if (!test->keys_.empty()) {
            test->firmware().keyboard().pushKey(test->keys_.front());
            test->keys_.pop_front();
        }
    }

    // Lets the background poll come round once more.
    static void WaitForThePoll() { BootServices->Stall(POLL_PERIOD_MICROSECONDS); }

    EFI_INPUT_KEY HotKeyPopUp() {
        EFI_INPUT_KEY key = {};
        EXPECT_EQ(FormBrowserInterface.CreatePopUp(1, TRUE, 0, nullptr, &key, POP_UP_LINE),
                  EFI_SUCCESS);
        return key;
    }

    void SendFormWithPasswordTypedWhenThePollIsDue() {
        StoreSetup({u"", u"admin"});
        TypeWhenThePollIsDue({{SCAN_NULL, u'a'},
                              {SCAN_NULL, u'd'},
                              {SCAN_NULL, u'm'},
                              {SCAN_NULL, u'i'},
                              {SCAN_NULL, u'n'},
                              ENTER,
                              F2});
        BOOLEAN requestedDuringForm = TRUE;
        host::RunResult run = Run([&] {
            (void)FormBrowserInterface.SendForm(&FormBrowserInterface, TRUE, nullptr, 0, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            requestedDuringForm = EnterSetupRequested;
            WaitForThePoll();
        });
        ASSERT_EQ(run.end, host::RunEnd::Returned) << run.reason;
        EXPECT_EQ(AccessLevel, ACCESS_FULL);
        EXPECT_FALSE(requestedDuringForm);
        EXPECT_TRUE(EnterSetupRequested);
    }

    std::deque<EFI_INPUT_KEY> keys_;
};

TEST_F(FormBrowserDuringBootScreensTest, TypedTextReachesThePopUp) {
    RunBootScreens();
    TypeWhenThePollIsDue({{SCAN_NULL, u'a'}, {SCAN_NULL, u'b'}, {SCAN_NULL, u'7'}, ENTER});
    CHAR16 buffer[8] = {};
    host::RunResult run = Run([&] {
        EXPECT_EQ(FormBrowserInterface.CreatePopUp(1, FALSE, sizeof(buffer), buffer, nullptr,
                                                   TEXT_POP_UP_LINE),
                  EFI_SUCCESS);
    });
    ASSERT_EQ(run.end, host::RunEnd::Returned) << run.reason;
    EXPECT_EQ(std::u16string(buffer), u"ab7");
}

// F2 answers the pop-up's question; it is no setup request. The next F2, once the pop-up is
// gone, is one again.
TEST_F(FormBrowserDuringBootScreensTest, AHotKeyPopUpGetsF2AndThePollGoesOnAfterIt) {
    RunBootScreens();
    TypeWhenThePollIsDue({F2, F2});
    EFI_INPUT_KEY key = {};
    BOOLEAN requestedDuringPopUp = TRUE;
    host::RunResult run = Run([&] {
        key = HotKeyPopUp();
        requestedDuringPopUp = EnterSetupRequested;
        WaitForThePoll();
    });
    ASSERT_EQ(run.end, host::RunEnd::Returned) << run.reason;
    EXPECT_EQ(key.ScanCode, SCAN_F2);
    EXPECT_FALSE(requestedDuringPopUp);
    EXPECT_TRUE(EnterSetupRequested);
    EXPECT_EQ(firmware().keyboard().pendingKeys(), 0u);
}

// A board's form callback that asks its question inside SendForm: the pop-up's end does not wake
// the poll while the outer form still reads the keyboard.
TEST_F(FormBrowserDuringBootScreensTest, APopUpInsideAFormLeavesThePollAsleep) {
    RunBootScreens();
    TypeWhenThePollIsDue({F4, F2});
    EFI_INPUT_KEY key = {};
    BOOLEAN requestedInsideForm = TRUE;
    size_t leftForTheForm = 0;
    host::RunResult run = Run([&] {
        SuspendHotKeyPoll();
        key = HotKeyPopUp();
        WaitForThePoll();
        requestedInsideForm = EnterSetupRequested;
        leftForTheForm = firmware().keyboard().pendingKeys();
        ResumeHotKeyPoll();
        WaitForThePoll();
    });
    ASSERT_EQ(run.end, host::RunEnd::Returned) << run.reason;
    EXPECT_EQ(key.ScanCode, SCAN_F4);
    EXPECT_FALSE(requestedInsideForm);
    EXPECT_EQ(leftForTheForm, 1u);
    EXPECT_TRUE(EnterSetupRequested);
}

// Setup entry asks for the full-access password; its letters come when the poll is due. The
// prompt gets every one of them, and the poll reads the keyboard again once SendForm is done.
TEST_F(FormBrowserDuringBootScreensTest, SendFormsPasswordPromptGetsItsKeys) {
    RunBootScreens();
    SendFormWithPasswordTypedWhenThePollIsDue();
}

// SendForm before the screens ran brings them up itself, and so starts the poll inside it. The
// clock stands still until then, so the keys still come just as the poll is due.
TEST_F(FormBrowserDuringBootScreensTest, APollStartedInsideSendFormWaitsForItsEnd) {
    SendFormWithPasswordTypedWhenThePollIsDue();
    EXPECT_NE(HotKeyTimer, nullptr);
    // The screens' language table and message lines live on with the driver, so the pool is
    // marked again once the value caches SendForm built are let go.
    ReleaseValueCache(&CurrentValues);
    ReleaseValueCache(&DefaultValues);
    MarkPool();
}

} // namespace
