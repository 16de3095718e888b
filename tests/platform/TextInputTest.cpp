/*
 * Checks a host-side key queue that is filled by push calls and read through the EFI simple text
 * input protocol. The first tests use the bare queue; the later ones build it on the firmware's
 * boot services, so that its wait event works together with timers and the clock. A hook that runs
 * when a read finds the queue empty lets a test supply keys late. The input owns its wait event,
 * so it has to be destroyed before the firmware fixture is torn down.
 */
#include "platform/host/TextInput.h"

#include "platform/host/Events.h"
#include "tests/support/HostTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using host::TextInput;

// EFI_INPUT_KEY is a plain C struct without an equality operator, so both fields are compared by
// hand.
bool SameKey(const EFI_INPUT_KEY& a, const EFI_INPUT_KEY& b) {
    return a.ScanCode == b.ScanCode && a.UnicodeChar == b.UnicodeChar;
}

// Reads until the queue answers EFI_NOT_READY.
std::vector<EFI_INPUT_KEY> Drain(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in) {
    std::vector<EFI_INPUT_KEY> keys;
    EFI_INPUT_KEY key{};
    while (in->ReadKeyStroke(in, &key) == EFI_SUCCESS) {
        keys.push_back(key);
    }
    return keys;
}

TEST(TextInputQueueTest, KeysComeOutInTheOrderTheyWerePushed) {
    TextInput input;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = input.protocol();
    // Filled with values no push uses, so a failed read that wrote to the key would show.
    EFI_INPUT_KEY key{0x7777, u'#'};
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
    EXPECT_EQ(key.ScanCode, 0x7777) << "a failed read leaves the key alone";
    input.pushKey(SCAN_F2, 0);
    // Text becomes one key per character with a null scan code, so these three plus the two single
    // keys make five.
    input.pushText(u"ab\r");
    input.pushKey({SCAN_ESC, 0});
    EXPECT_EQ(input.pendingKeys(), 5u);
    const EFI_INPUT_KEY expected[] = {
        {SCAN_F2, 0}, {SCAN_NULL, u'a'}, {SCAN_NULL, u'b'}, {SCAN_NULL, u'\r'}, {SCAN_ESC, 0}};
    std::vector<EFI_INPUT_KEY> keys = Drain(in);
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); i++) {
        EXPECT_TRUE(SameKey(keys[i], expected[i])) << "key " << i;
    }
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
}

// The argument is checked before a key is removed, so the x is still there for the next reader.
TEST(TextInputQueueTest, ANullKeyIsInvalidAndTakesNothing) {
    TextInput input;
    input.pushText(u"x");
    EXPECT_EQ(input.protocol()->ReadKeyStroke(input.protocol(), nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(input.pendingKeys(), 1u);
}

// The setting alone decides whether typed keys are lost; the protocol's verification flag makes no
// difference. Both resets are counted either way.
TEST(TextInputQueueTest, ResetDropsTypeAheadOnlyWhenAsked) {
    struct Case {
        bool drops;
        size_t keysAfterReset;
    };
    const Case cases[] = {{false, 2}, {true, 0}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.drops ? "dropping" : "keeping");
        TextInput input;
        EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = input.protocol();
        input.setResetDropsKeys(row.drops);
        input.pushText(u"ab");
        EXPECT_EQ(in->Reset(in, FALSE), EFI_SUCCESS);
        EXPECT_EQ(in->Reset(in, TRUE), EFI_SUCCESS);
        EXPECT_EQ(input.pendingKeys(), row.keysAfterReset);
        EXPECT_EQ(input.resetCount(), 2u);
    }
}

TEST(TextInputQueueTest, TheDryHookRunsOnlyWhenTheQueueIsEmpty) {
    TextInput input;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = input.protocol();
    int calls = 0;
    // The hook runs inside the read, before it gives up. The first empty read gets nothing and
    // returns EFI_NOT_READY; the second runs the hook, which pushes z, and that same read returns
    // it.
    input.setDryHook([&] {
        if (++calls == 2) {
            input.pushText(u"z");
        }
    });
    input.pushText(u"a");
    EFI_INPUT_KEY key{};
    ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS) << "the key the hook pushed is read";
    EXPECT_EQ(key.UnicodeChar, u'z');
    EXPECT_EQ(calls, 2);
}

TEST(TextInputQueueTest, WithoutBootServicesThereIsNoWaitEvent) {
    TextInput input;
    EXPECT_EQ(input.protocol()->WaitForKey, nullptr);
}

// EFI timers count in units of 100 nanoseconds, so ten million make a second.
constexpr uint64_t ONE_SECOND = 10000000;

// The context is a plain pointer to the input, so the timer must be closed before the input is
// destroyed.
VOID EFIAPI PushLetterK(EFI_EVENT event, VOID* context) {
    static_cast<TextInput*>(context)->pushKey(SCAN_NULL, u'k');
}

class TextInputEventsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        services = firmware().bootServices();
        input = std::make_unique<TextInput>(services);
        in = input->protocol();
    }
    void TearDown() override {
        // Destroying the input closes its wait event, which needs the boot services, so this comes
        // before the base fixture's teardown.
        input.reset();
        HostTest::TearDown();
    }

    // Makes a one-shot timer without a notification, meant to be polled or waited on. The caller
    // closes it.
    EFI_EVENT MakeTimer(uint64_t delay) {
        EFI_EVENT timer = nullptr;
        EXPECT_EQ(services->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
        EXPECT_EQ(services->SetTimer(timer, TimerRelative, delay), EFI_SUCCESS);
        return timer;
    }

    EFI_BOOT_SERVICES* services = nullptr;
    std::unique_ptr<TextInput> input;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = nullptr;
};

TEST_F(TextInputEventsTest, WaitForKeyIsSignalledWhileAKeyWaits) {
    ASSERT_NE(in->WaitForKey, nullptr);
    EXPECT_EQ(services->CheckEvent(in->WaitForKey), EFI_NOT_READY);
    input->pushKey(SCAN_DOWN, 0);
    EXPECT_EQ(services->CheckEvent(in->WaitForKey), EFI_SUCCESS);
    EXPECT_EQ(input->pendingKeys(), 1u) << "checking for a key does not take it";
    // 99 is no valid index here, so a wait that failed to store its result would be noticed.
    UINTN index = 99;
    EFI_EVENT events[] = {in->WaitForKey};
    EXPECT_EQ(services->WaitForEvent(1, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(firmware().now(), 0u) << "a waiting key needs no time to pass";
}

TEST_F(TextInputEventsTest, AWaitForAKeyOrATimerEndsWithTheTimerWhenNoKeyComes) {
    EFI_EVENT timer = MakeTimer(ONE_SECOND);
    EFI_EVENT events[] = {in->WaitForKey, timer};
    UINTN index = 99;
    EXPECT_EQ(services->WaitForEvent(2, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 1u);
    // The clock is virtual: the wait moves it exactly to the timer's due time without real delay.
    EXPECT_EQ(firmware().now(), ONE_SECOND);
    services->CloseEvent(timer);
}

TEST_F(TextInputEventsTest, TheDryHookFeedsKeysAsVirtualTimePasses) {
    // The check for pending keys stops the hook from queuing F10 again while one is unread. At
    // time 0 it pushes nothing, so the first read fails.
    input->setDryHook([this] {
        if (firmware().now() >= ONE_SECOND / 2 && input->pendingKeys() == 0) {
            input->pushKey(SCAN_F10, 0);
        }
    });
    EFI_INPUT_KEY key{};
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
    EFI_EVENT timer = MakeTimer(ONE_SECOND);
    EFI_EVENT events[] = {in->WaitForKey, timer};
    UINTN index = 99;
    // Whichever event ends the wait, at least half a second has passed, so the read below finds
    // F10 or has the hook push it.
    ASSERT_EQ(services->WaitForEvent(2, events, &index), EFI_SUCCESS);
    ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    EXPECT_EQ(key.ScanCode, SCAN_F10);
    services->CloseEvent(timer);
}

// On the wall clock a timer comes due while the program runs; the read is where its notification
// gets to run, so a key it queues is read at once.
TEST_F(TextInputEventsTest, AReadRunsTheNotificationsThatFellDue) {
    host::EventQueue::Current().setWallClock(true);
    EFI_EVENT timer = nullptr;
    ASSERT_EQ(services->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PushLetterK,
                                    input.get(), &timer),
              EFI_SUCCESS);
    // One unit is 100 nanoseconds, so the 2 millisecond sleep leaves the timer well overdue before
    // the read.
    ASSERT_EQ(services->SetTimer(timer, TimerRelative, 1), EFI_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EFI_INPUT_KEY key{};
    ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    EXPECT_EQ(key.UnicodeChar, u'k');
    services->CloseEvent(timer);
    // The event queue is reached through a global accessor, so virtual time is put back for
    // whatever uses it next.
    host::EventQueue::Current().setWallClock(false);
}

TEST_F(TextInputEventsTest, TheWaitEventIsClosedWithTheInput) {
    size_t events = host::EventQueue::Current().eventCount();
    // The teardown resets the pointer again, which does nothing once it is empty.
    input.reset();
    EXPECT_EQ(host::EventQueue::Current().eventCount(), events - 1);
}

} // namespace
