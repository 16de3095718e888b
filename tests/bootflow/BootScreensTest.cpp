// The boot-time screens as the consoles arrive: which screen runs when, the logo or the text
// screen, the manufacturing-mode notice, the hot-key timer and the setup prompt over the logo.
#include "bootflow/BootScreens.h"

#include "boot/Variables.h"
#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "platform/host/ConfigurationTables.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/ProtocolDatabase.h"
#include "platform/host/TextConsole.h"
#include "tests/support/DriverGlobals.h"
#include "tests/support/DriverStringsFixture.h"
#include "tests/support/HobListBuilder.h"
#include "tests/support/VariableFixture.h"

#include <algorithm>

namespace {

// Runs the console registration and the boot screens against the host firmware and reads the
// outcome from the driver's globals, the console text, the graphics frame and the protocol
// database. The fixture holds the graphics output back, so a test decides which protocols exist
// before RegisterConsoleNotifications and which come later or not at all. Variables go in before
// that call, because the screens can run inside it. Two tests skip registration: one fills the
// arrival state by hand and calls RunFirstBootScreen, the other asks only SetupPromptEnabled.
constexpr EFI_GUID BOOT_SCREENS_UP = {
    0xF42F3752, 0x012E, 0x4812, {0x99, 0xE6, 0x49, 0xF9, 0x43, 0x04, 0x84, 0x54}};
// LogoTextPixels compares whole frame values with this one, so text drawn in a slightly different
// colour counts as no text at all.
constexpr uint32_t LOGO_TEXT_PIXEL = 0x008399B1;

class BootScreensTest : public VariableTableTest {
protected:
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        options.graphicsModes = {{800, 600}, {1024, 768}};
        // With the graphics output there from the start, no test could show what happens when it
        // is missing.
        options.installGraphicsAtStart = false;
        return options;
    }

    void SetUp() override {
        VariableTableTest::SetUp();
        IndexStandardVariables();
        // An entry's place in the list is its string number, counted from 0: the first message is
        // 3 and the setup prompt is 5. The empty optionals hold the unused places so that later
        // strings keep their numbers.
        ASSERT_EQ(InstallDriverStrings(firmware(),
                                       {std::nullopt, u"English", std::nullopt,
                                        u"Demo Firmware 1.0", std::nullopt,
                                        u"Press F2 to enter Setup", u"F10 menu", u"F12 network"}),
                  EFI_SUCCESS);
        // As the driver entry leaves it.
        ASSERT_EQ(InitScreenBuffer(EFI_WHITE), EFI_SUCCESS);
    }

    void InstallConsoles() {
        firmware().installGraphicsOutput();
        firmware().framework().installConsoleControl();
    }

    // Number 0 is the Setup variable. Everything but byte 205, the setup prompt option, stays
    // zero.
    void StoreSetup(uint8_t promptOption) {
        Bytes setup(420, 0);
        setup[205] = promptOption;
        StoreNumber(0, setup);
    }

    void InstallHobs(const HobListBuilder& builder) {
        // Only the address is handed over, so the list is kept in the fixture, where it outlives
        // this call and the driver can still read it.
        hobs_ = builder.build();
        ASSERT_EQ(firmware().configurationTables().install(&EFI_HOB_LIST_GUID, hobs_.data()),
                  EFI_SUCCESS);
    }

    // The text has to lie within one row; a message wrapped over two rows is not found.
    bool ScreenShows(const std::string& text) {
        std::vector<std::string> lines = firmware().console().screenLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    bool Announced() {
        VOID* interface = nullptr;
        // The driver announces the screens by installing a protocol, so being found is the whole
        // answer and the interface pointer is ignored.
        return !EFI_ERROR(BootServices->LocateProtocol(&BOOT_SCREENS_UP, nullptr, &interface));
    }

    size_t LogoTextPixels() {
        const std::vector<uint32_t>& frame = firmware().graphics().frame();
        return std::count(frame.begin(), frame.end(), LOGO_TEXT_PIXEL);
    }

    std::vector<uint64_t> hobs_;
};

TEST_F(BootScreensTest, ConsolesPresentAtLoadRunBothScreensWithTheLogoUp) {
    StoreSetup(1);
    InstallConsoles();
    // The host machine brings its own text output, so nothing is left to wait for and both screens
    // run before this call returns.
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    EXPECT_NE(ConsoleControl, nullptr);
    EXPECT_TRUE(LogoShown);
    EXPECT_EQ(firmware().framework().consoleControlMode(), EfiConsoleControlScreenGraphics);
    EXPECT_TRUE(SecondBootScreenRun);
    EXPECT_NE(HotKeyTimer, nullptr);
    EXPECT_TRUE(Announced());
    // The first message line waits in the message area until the logo comes down.
    EXPECT_FALSE(ScreenShows("Demo Firmware 1.0"));
    // The setup prompt is drawn over the logo.
    EXPECT_GT(LogoTextPixels(), 0u);
}

TEST_F(BootScreensTest, SerialRedirectionKeepsTheTextScreenWithTheFirstMessage) {
    // The variable must be stored before registration, which already runs the screens. It keeps
    // the logo off even though a graphics output is present.
    Store(u"EnableSOL", EFI_GLOBAL_VARIABLE, EFI_VARIABLE_BOOTSERVICE_ACCESS, {1});
    InstallConsoles();
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    EXPECT_TRUE(SerialRedirectionEnabled);
    EXPECT_FALSE(LogoShown);
    EXPECT_EQ(firmware().framework().consoleControlMode(), EfiConsoleControlScreenText);
    EXPECT_TRUE(ScreenShows("Demo Firmware 1.0"));
    EXPECT_EQ(LogoTextPixels(), 0u);
}

TEST_F(BootScreensTest, WithoutGraphicsTheTextScreenIsRestored) {
    firmware().framework().installConsoleControl();
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    // The first screen wants the graphics output too; the boot manager runs both when it starts.
    EXPECT_EQ(ConsoleControl, nullptr);
    // This call does not wait for the missing graphics output: the first screen now runs without
    // it and falls back to text.
    RunBootScreensIfNotYet();
    EXPECT_NE(ConsoleControl, nullptr);
    EXPECT_TRUE(SecondBootScreenRun);
    EXPECT_TRUE(ScreenShows("Demo Firmware 1.0"));
}

TEST_F(BootScreensTest, TextOutputArrivingLastRunsTheSecondScreenThen) {
    // The pointer is kept so that the same interface can be put back later; in between only the
    // protocol database lacks it.
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = SystemTable->ConOut;
    ASSERT_EQ(BootServices->UninstallProtocolInterface(
                  firmware().consoleHandle(), &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, output),
              EFI_SUCCESS);
    InstallConsoles();
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    // The first screen needs no text output and has already run; the second, which sets up the
    // hot-key timer, is still waiting.
    EXPECT_NE(ConsoleControl, nullptr);
    EXPECT_FALSE(SecondBootScreenRun);
    EXPECT_EQ(HotKeyTimer, nullptr);
    // A null handle makes the firmware create a new one, which carries no device path. A text
    // output on a handle with a device path would be ignored.
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, output),
              EFI_SUCCESS);
    EXPECT_TRUE(SecondBootScreenRun);
    EXPECT_NE(HotKeyTimer, nullptr);
}

TEST_F(BootScreensTest, WithoutConsoleControlNoScreenRuns) {
    firmware().installGraphicsOutput();
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    // Even the call that makes do without graphics runs neither screen when the console control is
    // missing.
    RunBootScreensIfNotYet();
    EXPECT_EQ(ConsoleControl, nullptr);
    EXPECT_FALSE(SecondBootScreenRun);
    EXPECT_FALSE(Announced());
}

TEST_F(BootScreensTest, ManufacturingDefaultsHobIsNoticedOnTheLogo) {
    // The second marker is the first with one letter added, so a comparison of the leading
    // characters alone would wrongly accept it.
    struct Case {
        const char* name;
        std::u16string marker;
        bool noticed;
    } cases[] = {{"marker", u"MfgDefault", true}, {"other text", u"MfgDefaults", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one machine, so the driver's globals start afresh for each. The service
        // pointers are set again right away because the steps below call through them.
        ResetDriverGlobals();
        SetServiceGlobals(firmware().driverImageHandle(), firmware().systemTable());
        HobListBuilder builder(BOOT_WITH_FULL_CONFIGURATION);
        // A HOB of another type comes first, so the marker is found only by walking the list.
        builder.otherHob(EFI_HOB_TYPE_MEMORY_ALLOCATION, 48)
            .guidHob(MANUFACTURING_DEFAULTS_HOB_GUID, ManufacturingDefaultsHobData(c.marker));
        InstallHobs(builder);
        firmware().installGraphicsOutput();
        EFI_HANDLE control = firmware().framework().installConsoleControl();
        // Nothing is registered here, so the arrived bits, the console control record and
        // GraphicsOutput are filled in as the arrival code would leave them.
        ConsoleArrivedBits = CONSOLE_BIT_GRAPHICS_OUTPUT | CONSOLE_BIT_CONSOLE_CONTROL;
        ASSERT_EQ(BootServices->HandleProtocol(
                      control, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
                      &ConsoleArrivalRecords[CONSOLE_RECORD_CONSOLE_CONTROL].Interface),
                  EFI_SUCCESS);
        GraphicsOutput = firmware().graphics().protocol();
        ASSERT_EQ(GraphicsOutput->SetMode(GraphicsOutput, 0), EFI_SUCCESS);
        ASSERT_EQ(InitScreenBuffer(EFI_WHITE), EFI_SUCCESS);
        ASSERT_EQ(RunFirstBootScreen(), EFI_SUCCESS);
        EXPECT_EQ(ManufacturingMode, c.noticed ? TRUE : FALSE);
        // The unnoticed case expects no such pixel, so the first screen on its own must draw no
        // other text in this colour.
        EXPECT_EQ(LogoTextPixels() > 0, c.noticed);
    }
}

TEST_F(BootScreensTest, SetupPromptFollowsTheBootModeAndTheSetupOption) {
    // A missing variable counts as on, but one that ends before byte 205 counts as off: 100 bytes
    // of 1 give FALSE where 420 bytes of 1 give TRUE. A resume from S4 gives FALSE although the
    // option is on.
    struct Case {
        const char* name;
        EFI_BOOT_MODE bootMode;
        std::optional<Bytes> setup;
        BOOLEAN enabled;
    } cases[] = {
        {"no setup variable", BOOT_WITH_FULL_CONFIGURATION, std::nullopt, TRUE},
        {"option on", BOOT_WITH_FULL_CONFIGURATION, Bytes(420, 1), TRUE},
        {"option off", BOOT_WITH_FULL_CONFIGURATION, Bytes(420, 0), FALSE},
        {"too short to hold it", BOOT_WITH_FULL_CONFIGURATION, Bytes(100, 1), FALSE},
        {"resuming from S4", BOOT_ON_S4_RESUME, Bytes(420, 1), FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallHobs(HobListBuilder(c.bootMode));
        if (c.setup) {
            StoreNumber(0, *c.setup);
        } else {
            // A size of 0 deletes the variable. The status is not checked, since there may be none
            // to delete.
            RuntimeServices->SetVariable(const_cast<CHAR16*>(u"Setup"), &SETUP_VARIABLE_GUID, 0, 0,
                                         nullptr);
        }
        EXPECT_EQ(SetupPromptEnabled(), c.enabled);
    }
}

} // namespace
