// The input source on the host firmware's virtual clock: ticks counted by its timer come before
// keys, a key is awaited for 0.05 s at most, and keys typed ahead of the one taken are dropped.
#include "forms/InputSource.h"

#include "platform/host/TextInput.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class InputSourceTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(InputSourceTable.Create(&source), EFI_SUCCESS);
    }
    void TearDown() override {
        if (source != nullptr) {
            source->table->Destroy(source, TRUE);
        }
        UiTest::TearDown();
    }

    InputSource* source = nullptr;
};

TEST_F(InputSourceTest, WithoutKeysPollWaitsAndReportsNotReady) {
    EXPECT_NE(source->timer, nullptr);
    EXPECT_EQ(source->table->Poll(source), EFI_NOT_READY);
    EXPECT_EQ(source->event.kind, EVENT_NONE);
}

TEST_F(InputSourceTest, TicksComeFirstThenTheKey) {
    // Waiting out three poll periods lets the 0.1-second timer count at least one tick.
    for (int i = 0; i < 3; i++) {
        (void)source->table->Poll(source);
    }
    firmware().keyboard().pushKey(0, u'x');
    ASSERT_EQ(source->table->Poll(source), EFI_SUCCESS);
    EXPECT_EQ(source->event.kind, EVENT_TICK);
    EXPECT_GE(source->event.key, 1u);
    EXPECT_EQ(source->ticks, 0u);
    // A pending event stays until it is consumed.
    ASSERT_EQ(source->table->Poll(source), EFI_SUCCESS);
    EXPECT_EQ(source->event.kind, EVENT_TICK);
    source->table->ConsumeEvent(source);
    ASSERT_EQ(source->table->Poll(source), EFI_SUCCESS);
    EXPECT_EQ(source->event.kind, EVENT_KEY);
    EXPECT_EQ(source->event.key, static_cast<UINT32>(u'x') << 16);
}

TEST_F(InputSourceTest, KeysTypedAheadAreDropped) {
    firmware().keyboard().pushKey(0x01, 0);
    firmware().keyboard().pushKey(0x02, 0);
    firmware().keyboard().pushKey(0x17, 0);
    ASSERT_EQ(source->table->Poll(source), EFI_SUCCESS);
    EXPECT_EQ(source->event.key, 0x01u);
    source->table->ConsumeEvent(source);
    EXPECT_EQ(source->table->Poll(source), EFI_NOT_READY);
}

TEST_F(InputSourceTest, ConsumeInputEventGoesThroughTheSourceOrClearsInPlace) {
    TheInputSource = source;
    source->event = KeyEvent(SCAN_DOWN);
    ConsumeInputEvent(&source->event);
    EXPECT_EQ(source->event.kind, EVENT_NONE);
    InputEvent other = KeyEvent(SCAN_UP);
    ConsumeInputEvent(&other);
    EXPECT_EQ(other.kind, EVENT_NONE);
    EXPECT_EQ(other.key, 0u);
}

} // namespace
