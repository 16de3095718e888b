// Setup entry: the progress code every time; the switch to text, the entry hook and the
// announcement only the first time.
#include "bootflow/SetupEntry.h"

#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "core/Globals.h"
#include "efi/framework/StatusCode.h"
#include "tests/support/HostTest.h"

#include <vector>

namespace {

// These are globals because the callbacks below are plain functions that get no pointer to the
// fixture. SetUp resets them, so no count carries over from one test to the next.
std::vector<UINT32> Reported;
int ModeSwitches;
int Announcements;

// Keeps progress codes only; a code of another type is accepted but leaves no trace in Reported.
EFI_STATUS EFIAPI RecordStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32,
                                   const EFI_GUID*, EFI_STATUS_CODE_DATA*) {
    if (type == EFI_PROGRESS_CODE) {
        Reported.push_back(value);
    }
    return EFI_SUCCESS;
}

// Answers graphics every time, even after CountSetMode has been called. A second entry would
// therefore switch again if it went by the mode alone, which is what makes the count of one
// meaningful.
EFI_STATUS EFIAPI GraphicsMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE* mode,
                               BOOLEAN*, BOOLEAN*) {
    *mode = EfiConsoleControlScreenGraphics;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CountSetMode(EFI_CONSOLE_CONTROL_PROTOCOL*,
                               EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
    EXPECT_EQ(mode, EfiConsoleControlScreenText);
    ModeSwitches++;
    return EFI_SUCCESS;
}

VOID EFIAPI CountAnnouncement(EFI_EVENT, VOID*) {
    Announcements++;
}

// The fake protocols are members because the driver's global and the handle database hold pointers
// to them for the length of a test.
class SetupEntryTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        Reported.clear();
        ModeSwitches = 0;
        Announcements = 0;
        control_.GetMode = GraphicsMode;
        control_.SetMode = CountSetMode;
        ConsoleControl = &control_;
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(BootServices->InstallProtocolInterface(&handle,
                                                         &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, &statusCode_),
                  EFI_SUCCESS);
        EFI_EVENT event = nullptr;
        ASSERT_EQ(BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountAnnouncement,
                                            nullptr, &event),
                  EFI_SUCCESS);
        VOID* registration = nullptr;
        // Installing a protocol signals the events registered for its GUID, so the counter catches
        // an announcement that is already withdrawn when the test looks.
        ASSERT_EQ(BootServices->RegisterProtocolNotify(&SETUP_ENTERED_PROTOCOL_GUID, event,
                                                       &registration),
                  EFI_SUCCESS);
    }

    EFI_CONSOLE_CONTROL_PROTOCOL control_{};
    EFI_STATUS_CODE_PROTOCOL statusCode_{RecordStatusCode};
};

TEST_F(SetupEntryTest, FirstEntryPreparesOnceAndEveryEntryReports) {
    // Two entries in a row: the progress code is reported twice, while the mode switch and the
    // announcement happen only in the first.
    PrepareSetupEntry();
    PrepareSetupEntry();
    EXPECT_EQ(Reported,
              (std::vector<UINT32>{SETUP_ENTRY_PROGRESS_CODE, SETUP_ENTRY_PROGRESS_CODE}));
    EXPECT_EQ(ModeSwitches, 1);
    EXPECT_EQ(Announcements, 1);
    EXPECT_TRUE(SetupEntryPrepared);
    // The announcement is momentary: nothing carries the protocol afterwards.
    VOID* interface = nullptr;
    EXPECT_EQ(BootServices->LocateProtocol(&SETUP_ENTERED_PROTOCOL_GUID, nullptr, &interface),
              EFI_NOT_FOUND);
}

TEST_F(SetupEntryTest, WithoutStatusCodeOrConsoleControlNothingFails) {
    // With no console control there is no mode to switch, and entry has to go on without it.
    ConsoleControl = nullptr;
    EFI_HANDLE handle = nullptr;
    UINTN size = sizeof(handle);
    // SetUp did not keep the handle, so it is looked up here. The buffer holds a single handle,
    // which is enough only while one handle carries the protocol; with two the call would return
    // EFI_BUFFER_TOO_SMALL.
    ASSERT_EQ(BootServices->LocateHandle(ByProtocol, &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID,
                                         nullptr, &size, &handle),
              EFI_SUCCESS);
    // Uninstalling needs the same interface pointer that was installed.
    ASSERT_EQ(BootServices->UninstallProtocolInterface(
                  handle, &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, &statusCode_),
              EFI_SUCCESS);
    PrepareSetupEntry();
    EXPECT_TRUE(Reported.empty());
    EXPECT_EQ(ModeSwitches, 0);
    // The announcement depends on neither of the two missing services.
    EXPECT_EQ(Announcements, 1);
}

} // namespace
