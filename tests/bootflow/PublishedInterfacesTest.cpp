// The boot-time message slots of the boot manager's interface.
#include "bootflow/PublishedInterfaces.h"

#include "bootflow/BootState.h"
#include "console/MessageArea.h"
#include "console/ScreenBuffer.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/HostTest.h"

namespace {

// Messages are read back from LiveScreen, which InitScreenBuffer must have set up before any slot
// is called.
class BootMessageTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        firmware().framework().installHiiDatabase();
        ASSERT_EQ(InitScreenBuffer(0x0F), EFI_SUCCESS);
    }

    static std::u16string Row(UINT64 row) {
        // Takes exactly five characters and looks for no end, so the texts compared are all five
        // long, such as "done.".
        return std::u16string(
            reinterpret_cast<const char16_t*>(LiveScreen->characters) + row * ScreenColumns, 5);
    }
};

TEST_F(BootMessageTest, MessagesGoToSuccessiveLinesWhileTheBootScreenIsUp) {
    EXPECT_EQ(BootManagerInterface.PrintBootMessage(u"first"), EFI_SUCCESS);
    EXPECT_EQ(BootManagerInterface.PrintBootMessage(u"again"), EFI_SUCCESS);
    EXPECT_EQ(Row(0), u"first");
    EXPECT_EQ(Row(1), u"again");
    EXPECT_EQ(MessageAreaNextRow, 2u);
}

TEST_F(BootMessageTest, InPlaceMessagesOverwriteEachOther) {
    // An in-place message leaves the next row where it was, so both percentages and "done." land
    // on row 0; only the last call moves the row on to 1.
    EXPECT_EQ(BootManagerInterface.PrintBootMessageInPlace(u"10 %", 1), EFI_SUCCESS);
    EXPECT_EQ(BootManagerInterface.PrintBootMessageInPlace(u"20 %", 1), EFI_SUCCESS);
    EXPECT_EQ(BootManagerInterface.PrintBootMessage(u"done."), EFI_SUCCESS);
    EXPECT_EQ(Row(0), u"done.");
    EXPECT_EQ(MessageAreaNextRow, 1u);
}

TEST_F(BootMessageTest, SlotsRefuseOutsideTheirConditions) {
    // The second argument is refused when it is 2 even though the boot screen is still up; with 1
    // the same call succeeds.
    EXPECT_EQ(BootManagerInterface.PrintBootMessageInPlace(u"x", 2), EFI_UNSUPPORTED);
    BootScreenActive = FALSE;
    EXPECT_EQ(BootManagerInterface.PrintBootMessage(u"late"), EFI_UNSUPPORTED);
    EXPECT_EQ(BootManagerInterface.PrintBootMessageInPlace(u"late", 1), EFI_UNSUPPORTED);
    EXPECT_EQ(BootManagerInterface.UnsupportedSlot(), EFI_UNSUPPORTED);
    // A refused call must not use up a row.
    EXPECT_EQ(MessageAreaNextRow, 0u);
}

} // namespace
