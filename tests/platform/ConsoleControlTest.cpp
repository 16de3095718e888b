// The console-control stand-in: the mode it remembers, what it reports about the graphics output
// at the time of the call, and its refusals.
#include "platform/framework/ConsoleControl.h"

#include "core/Globals.h"
#include "efi/DevicePath.h"
#include "tests/support/HostTest.h"

namespace {

class ConsoleControlTest : public HostTest {
protected:
    // One graphics mode is configured but its output is held back, so a test can look at the
    // console control first without a display and then, after installGraphicsOutput, with one.
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        options.graphicsModes = {{800, 600}};
        options.installGraphicsAtStart = false;
        return options;
    }
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(CreateConsoleControlStandIn(&control_), EFI_SUCCESS);
        protocol_ = &control_->Protocol;
    }
    void TearDown() override {
        DestroyConsoleControlStandIn(&control_);
        HostTest::TearDown();
    }

    ConsoleControlStandIn* control_ = nullptr;
    // Points into control_, so it is not freed separately and is dead once control_ is destroyed.
    EFI_CONSOLE_CONTROL_PROTOCOL* protocol_ = nullptr;
};

TEST_F(ConsoleControlTest, RemembersTheModeAskedFor) {
    // Preset to the opposite of the expected answer, so Text can only come from the call.
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenGraphics;
    ASSERT_EQ(protocol_->GetMode(protocol_, &mode, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(mode, EfiConsoleControlScreenText);

    ASSERT_EQ(protocol_->SetMode(protocol_, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
    EXPECT_EQ(control_->mode, EfiConsoleControlScreenGraphics);
    ASSERT_EQ(protocol_->GetMode(protocol_, &mode, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(mode, EfiConsoleControlScreenGraphics);

    EXPECT_EQ(protocol_->SetMode(protocol_, EfiConsoleControlScreenMaxValue),
              EFI_INVALID_PARAMETER);
    // The refused call must leave the earlier mode in place.
    EXPECT_EQ(control_->mode, EfiConsoleControlScreenGraphics);
}

// A display that arrives after the console control is reported from then on.
TEST_F(ConsoleControlTest, ReportsTheGraphicsOutputThatIsThereNow) {
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode{};
    // Both flags start at 1, so the zeros below prove that GetMode wrote them.
    BOOLEAN graphics = 1;
    BOOLEAN locked = 1;
    ASSERT_EQ(protocol_->GetMode(protocol_, &mode, &graphics, &locked), EFI_SUCCESS);
    EXPECT_EQ(graphics, 0);
    EXPECT_EQ(locked, 0);

    firmware().installGraphicsOutput();
    ASSERT_EQ(protocol_->GetMode(protocol_, &mode, &graphics, &locked), EFI_SUCCESS);
    EXPECT_EQ(graphics, 1);
    EXPECT_EQ(locked, 0);
}

TEST_F(ConsoleControlTest, RefusesWhatItCannotDo) {
    // The mode pointer is required, while the other two outputs may be null, as the first test
    // does.
    EXPECT_EQ(protocol_->GetMode(protocol_, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
    CHAR16 password[] = u"secret";
    EXPECT_EQ(protocol_->LockStdIn(protocol_, password), EFI_UNSUPPORTED);
}

// The boot manager accepts a console control only on a handle without a device path.
TEST_F(ConsoleControlTest, InstallsOnAHandleWithoutDevicePath) {
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(InstallConsoleControlStandIn(control_, &handle), EFI_SUCCESS);
    VOID* interface = nullptr;
    ASSERT_EQ(BootServices->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr, &interface),
              EFI_SUCCESS);
    EXPECT_EQ(interface, protocol_);
    EXPECT_EQ(BootServices->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface),
              EFI_UNSUPPORTED);
    // Taken off the handle here because TearDown frees control_, and the handle would otherwise
    // keep a pointer to freed memory.
    EXPECT_EQ(BootServices->UninstallProtocolInterface(handle, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
                                                       protocol_),
              EFI_SUCCESS);
}

TEST_F(ConsoleControlTest, CreationFailsCleanlyWithoutMemory) {
    ExpectNoLeaks();
    ConsoleControlStandIn* control = nullptr;
    // With 0 the very next allocation fails; -1 below lifts the limit again. control_ is
    // unaffected, since SetUp already made it.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(CreateConsoleControlStandIn(&control), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(control, nullptr);
    firmware().failAllocationsAfter(-1);
}

} // namespace
