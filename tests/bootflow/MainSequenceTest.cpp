// The boot manager's main sequence, run on the host's driver thread until it halts: the time-out,
// the hot keys during the wait, the flows, and the boot attempt with nothing to boot.
#include "bootflow/MainSequence.h"

#include "boot/BbsPriorities.h"
#include "bootflow/BootFlow.h"
#include "bootflow/BootScreens.h"
#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "efi/framework/LegacyBios.h"
#include "platform/host/DriverRun.h"
#include "platform/host/Events.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "tests/support/DriverStringsFixture.h"
#include "tests/support/VariableFixture.h"

#include <functional>

namespace {

constexpr uint64_t MILLISECOND = 10000;
constexpr uint64_t SECOND = 1000 * MILLISECOND;

BBS_TABLE EmptyTable[BBS_TABLE_ENTRIES];
// Every network boot asks for the BBS table once, as does every boot attempt.
int BbsInfoCalls = 0;

EFI_STATUS EFIAPI EmptyBbsInfo(EFI_LEGACY_BIOS_PROTOCOL*, UINT16* hddCount, HDD_INFO** hddInfo,
                               UINT16* bbsCount, BBS_TABLE** table) {
    BbsInfoCalls++;
    for (BBS_TABLE& entry : EmptyTable) {
        entry.BootPriority = BBS_IGNORE_ENTRY;
    }
    *hddCount = 0;
    *hddInfo = nullptr;
    *bbsCount = 0;
    *table = EmptyTable;
    return EFI_SUCCESS;
}

struct ScriptedKey {
    uint64_t at;
    UINT16 scanCode;
};

class MainSequenceTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        IndexStandardVariables();
        ASSERT_EQ(InstallSetupRequestString(firmware()), EFI_SUCCESS);
        ASSERT_EQ(InitScreenBuffer(0x0F), EFI_SUCCESS);
        bios_.GetBbsInfo = EmptyBbsInfo;
        BbsInfoCalls = 0;
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_LEGACY_BIOS_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, &bios_),
                  EFI_SUCCESS);
        // A keyboard poll takes a millisecond of virtual time; scripted keys arrive on time.
        firmware().keyboard().setDryHook([this] {
            host::Firmware& machine = firmware();
            machine.advanceClock(MILLISECOND);
            // A driver that lost a key waits for it for ever; the run ends instead.
            if (machine.now() > start_ + 60 * SECOND) {
                host::EndRun(host::RunEnd::Ended, "no key came through in a minute");
            }
            while (!script_.empty() && machine.now() >= script_.front().at) {
                machine.keyboard().pushKey({script_.front().scanCode, 0});
                script_.erase(script_.begin());
            }
        });
    }

    void SetTimeout(UINT16 seconds) {
        Bytes setup(420, 0);
        // The time-out is the little-endian 16-bit number at the start of the setup data: 10
        // becomes 10, 0 and 300 becomes 0x2C, 0x01.
        setup[0] = static_cast<uint8_t>(seconds);
        setup[1] = static_cast<uint8_t>(seconds >> 8);
        StoreNumber(0, setup);
    }

    host::RunResult Boot() {
        start_ = firmware().now();
        return host::RunDriver([] { RunBootManager(); });
    }

    uint64_t Elapsed() { return firmware().now() - start_; }

    std::string ScreenText() {
        std::string text;
        // Lines are joined with line breaks, so a search finds a phrase only if it stands on one
        // screen line.
        for (const std::string& line : firmware().console().screenLines()) {
            text += line + "\n";
        }
        return text;
    }

    EFI_LEGACY_BIOS_PROTOCOL bios_{};
    std::vector<ScriptedKey> script_;
    uint64_t start_ = 0;
};

TEST_F(MainSequenceTest, TheTimeOutRunsOutAndNothingBootsSoTheSystemHalts) {
    SetTimeout(3);
    host::RunResult result = Boot();
    EXPECT_EQ(result.end, host::RunEnd::Halted);
    EXPECT_GE(Elapsed(), 3 * SECOND);
    // The upper bound leaves a second for the work around the wait, yet still catches a wait that
    // is one second too long.
    EXPECT_LT(Elapsed(), 4 * SECOND);
    EXPECT_FALSE(BootScreenActive);
    EXPECT_NE(ScreenText().find("A bootable device has not been detected."), std::string::npos);
}

TEST_F(MainSequenceTest, TimeOutZeroDoesNotWait) {
    SetTimeout(0);
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    EXPECT_LT(Elapsed(), 100 * MILLISECOND);
}

TEST_F(MainSequenceTest, WithoutASetupVariableTheWaitIsTenSeconds) {
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    EXPECT_GE(Elapsed(), 10 * SECOND);
    EXPECT_LT(Elapsed(), 11 * SECOND);
}

TEST_F(MainSequenceTest, F2DuringTheWaitRequestsSetupAndEndsTheWait) {
    SetTimeout(10);
    script_ = {{2 * SECOND, SCAN_F2}};
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    EXPECT_LT(Elapsed(), 3 * SECOND);
    // The setup request's message is the hot-key poll's (HotKeysTest); setup then took the
    // screen over and, with no pages to show, gave it back.
    EXPECT_TRUE(SetupEntryPrepared);
}

TEST_F(MainSequenceTest, F10DuringTheWaitStoresTheBootMenuFlow) {
    SetTimeout(10);
    // The flow's boot menu waits for a key; Escape leaves it for the boot attempt.
    script_ = {{1 * SECOND, SCAN_F10}, {1 * SECOND + 500 * MILLISECOND, SCAN_ESC}};
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    EXPECT_LT(Elapsed(), 2 * SECOND);
    std::optional<Bytes> flow = Stored(u"BootFlow", BOOT_FLOW_VARIABLE_GUID);
    ASSERT_TRUE(flow.has_value());
    EXPECT_EQ(*flow, (Bytes{6, 0, 0, 0}));
}

// The boot-option upkeep, one network boot and one boot attempt each read the BBS table once
// before the halt, whether F12 came during the wait or before it; the early key ends the wait as
// the late one does.
TEST_F(MainSequenceTest, F12DuringTheWaitRunsTheNetworkBootOnce) {
    SetTimeout(10);
    script_ = {{1 * SECOND, SCAN_F12}};
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    EXPECT_EQ(BbsInfoCalls, 3);
}

TEST_F(MainSequenceTest, AHotKeyPressedBeforeTheWaitRunsItsFlowOnce) {
    SetTimeout(10);
    firmware().keyboard().pushKey({SCAN_F12, 0});
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    EXPECT_EQ(BbsInfoCalls, 3);
    EXPECT_LT(Elapsed(), 100 * MILLISECOND);
}

TEST_F(MainSequenceTest, AFlowAnotherComponentAskedForWinsOverTheHotKey) {
    SetTimeout(0);
    Store(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS, {2, 0, 0, 0});
    // The key is queued before the run starts, so it is there to be read although the time-out of
    // zero leaves no wait for it.
    firmware().keyboard().pushKey({SCAN_F12, 0});
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    EXPECT_EQ(*Stored(u"BootFlow", BOOT_FLOW_VARIABLE_GUID), (Bytes{2, 0, 0, 0}));
}

TEST_F(MainSequenceTest, AFlowThatSkipsTheWaitBootsAtOnce) {
    SetTimeout(10);
    Store(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS, {5, 0, 0, 0});
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    // The stored flow alone must account for the short run, as the time-out is still ten seconds.
    EXPECT_LT(Elapsed(), 100 * MILLISECOND);
}

// A machine whose text output comes up only after the boot manager has started, as a console
// driver that is late: the second boot-time screen runs in the middle of the wait.
class LateTextOutputTest : public MainSequenceTest {
protected:
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        options.graphicsModes = {{800, 600}};
        return options;
    }

    void SetUp() override {
        MainSequenceTest::SetUp();
        output_ = SystemTable->ConOut;
        ASSERT_EQ(BootServices->UninstallProtocolInterface(
                      firmware().consoleHandle(), &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, output_),
                  EFI_SUCCESS);
        firmware().framework().installConsoleControl();
        ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
        ASSERT_NE(ConsoleControl, nullptr);
        ASSERT_FALSE(SecondBootScreenRun);
    }

    // Starts a one-shot timer at `priority` that calls `action` `after` from now.
    void At(uint64_t after, EFI_TPL priority, std::function<void()>* action) {
        EFI_EVENT event = nullptr;
        ASSERT_EQ(BootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, priority, RunAction,
                                            action, &event),
                  EFI_SUCCESS);
        ASSERT_EQ(BootServices->SetTimer(event, TimerRelative, after), EFI_SUCCESS);
    }

    static VOID EFIAPI RunAction(EFI_EVENT, VOID* context) {
        (*static_cast<std::function<void()>*>(context))();
    }

    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output_ = nullptr;
};

// The keyboard's own driver queues Escape from its timer at the moment a background hot-key poll
// would be due, had the late screen started one (0.5 s after the text output came, and every
// 0.5 s on): that poll would read the key before the menu could. Escape must reach the menu,
// which leaves for the boot attempt; with no timer left the machine then halts.
TEST_F(LateTextOutputTest, TheBootMenuStillGetsItsKeys) {
    SetTimeout(10);
    script_ = {{1 * SECOND, SCAN_F10}};
    std::function<void()> textOutputArrives = [this] {
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(BootServices->InstallProtocolInterface(&handle,
                                                         &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, output_),
                  EFI_SUCCESS);
    };
    std::function<void()> escapeArrives = [this] { firmware().keyboard().pushKey({SCAN_ESC, 0}); };
    At(500 * MILLISECOND, TPL_CALLBACK, &textOutputArrives);
    At(2 * SECOND, TPL_NOTIFY, &escapeArrives);
    EXPECT_EQ(Boot().end, host::RunEnd::Halted);
    EXPECT_TRUE(SecondBootScreenRun);
    EXPECT_EQ(HotKeyTimer, nullptr);
    EXPECT_LT(Elapsed(), 3 * SECOND);
    EXPECT_NE(ScreenText().find("A bootable device has not been detected."), std::string::npos);
}

} // namespace
