// Console arrival: each watched protocol is taken from the first handle of the right kind,
// whether it was there before the driver registered or came later.
#include "bootflow/ConsoleArrival.h"

#include "core/Globals.h"
#include "tests/support/HostTest.h"

namespace {

// Installs protocols before or after RegisterConsoleNotifications and checks the arrived bits, the
// GraphicsOutput pointer and the arrival records, whose order is graphics output, console control,
// text output, text input. A later install notifies the driver before the install call returns, so
// the results can be checked straight after it. The handle rules are opposite: graphics output
// needs a device path on its handle, while text output on a device's handle is passed over.
class ConsoleArrivalTest : public HostTest {
protected:
    EFI_HANDLE InstallGraphics(bool withDevicePath) {
        EFI_HANDLE handle = nullptr;
        if (withDevicePath) {
            // The path goes on first, so it is already there when the graphics install makes the
            // driver look at the handle.
            paths_.push_back(MakeDevicePath({PciNode(2, 0)}));
            EXPECT_EQ(
                BootServices->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                       EFI_NATIVE_INTERFACE, paths_.back().data()),
                EFI_SUCCESS);
        }
        EXPECT_EQ(BootServices->InstallProtocolInterface(&handle,
                                                         &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, &graphics_),
                  EFI_SUCCESS);
        return handle;
    }

    // The protocol database holds addresses, so the interface and the paths live in the fixture
    // rather than in the helper.
    EFI_GRAPHICS_OUTPUT_PROTOCOL graphics_{};
    std::vector<DevicePathBytes> paths_;
};

TEST_F(ConsoleArrivalTest, ConsolesPresentBeforeRegistrationArePickedUpAtOnce) {
    EFI_HANDLE graphics = InstallGraphics(true);
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    // The test adds only the graphics output; the text bits come from the host's own console and
    // keyboard. The exact match also shows that the console control bit stays clear.
    EXPECT_EQ(ConsoleArrivedBits,
              CONSOLE_BIT_GRAPHICS_OUTPUT | CONSOLE_BIT_TEXT_OUTPUT | CONSOLE_BIT_TEXT_INPUT);
    EXPECT_EQ(GraphicsOutput, &graphics_);
    EXPECT_EQ(ConsoleArrivalRecords[0].Handle, graphics);
    EXPECT_EQ(ConsoleArrivalRecords[2].Handle, firmware().consoleHandle());
    EXPECT_EQ(ConsoleArrivalRecords[3].Handle, firmware().keyboardHandle());
}

TEST_F(ConsoleArrivalTest, GraphicsWithoutDevicePathIsPassedOverForTheNextHandle) {
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    InstallGraphics(false);
    EXPECT_EQ(GraphicsOutput, nullptr);
    EXPECT_EQ(ConsoleArrivedBits & CONSOLE_BIT_GRAPHICS_OUTPUT, 0u);
    EFI_HANDLE real = InstallGraphics(true);
    EXPECT_EQ(GraphicsOutput, &graphics_);
    // Both handles carry the same graphics_, so the recorded handle is what tells them apart.
    EXPECT_EQ(ConsoleArrivalRecords[0].Handle, real);
}

TEST_F(ConsoleArrivalTest, TextOutputOnADeviceHandleIsIgnored) {
    DevicePathBytes path = MakeDevicePath({PciNode(3, 0)});
    EFI_HANDLE device = nullptr;
    ASSERT_EQ(BootServices->InstallProtocolInterface(&device, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, path.data()),
              EFI_SUCCESS);
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL deviceOutput{};
    ASSERT_EQ(BootServices->InstallProtocolInterface(&device, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, &deviceOutput),
              EFI_SUCCESS);
    // Both text outputs are present by now, so registration has to choose between them.
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    EXPECT_EQ(ConsoleArrivalRecords[2].Handle, firmware().consoleHandle());
    EXPECT_EQ(ConsoleArrivalRecords[2].Interface, SystemTable->ConOut);
}

TEST_F(ConsoleArrivalTest, ConsoleControlArrivingLaterAddsItsBit) {
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    EXPECT_EQ(ConsoleArrivedBits & CONSOLE_BIT_CONSOLE_CONTROL, 0u);
    // Its function pointers are all null. That is enough because no graphics output is installed,
    // and without one this arrival does not start the first boot screen, which would use them.
    EFI_CONSOLE_CONTROL_PROTOCOL control{};
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, &control),
              EFI_SUCCESS);
    EXPECT_NE(ConsoleArrivedBits & CONSOLE_BIT_CONSOLE_CONTROL, 0u);
    EXPECT_EQ(ConsoleArrivalRecords[1].Interface, &control);
}

} // namespace
