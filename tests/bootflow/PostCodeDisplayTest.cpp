// The POST code on the logo: when the display listens, what each progress code draws, and how
// serial redirection and text mode stop it.
#include "bootflow/PostCodeDisplay.h"

#include "boot/Variables.h"
#include "bootflow/ConsoleArrival.h"
#include "core/Globals.h"
#include "efi/framework/StatusCode.h"
#include "logo/LogoDisplay.h"
#include "platform/host/ConfigurationTables.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/PortSpace.h"
#include "tests/support/HobListBuilder.h"
#include "tests/support/VariableFixture.h"

namespace {

// The place SetUp stores for the digits and ReportDraws looks for; it lies inside the 800 by 600
// mode.
constexpr UINTN DIGITS_X = 120;
constexpr UINTN DIGITS_Y = 40;

// SetUp brings about everything the display needs to draw: status codes to listen to, a console in
// graphics mode, a logo marked as shown and a stored place for the digits. Each test then takes
// away or changes one condition and asks ReportDraws whether digits still appear.
class PostCodeDisplayTest : public VariableTableTest {
protected:
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        options.graphicsModes = {{800, 600}};
        return options;
    }

    void SetUp() override {
        VariableTableTest::SetUp();
        firmware().framework().installHiiDatabase();
        firmware().framework().installDataHub();
        firmware().framework().installStatusCode();
        EFI_HANDLE control = firmware().framework().installConsoleControl();
        // The interface is kept in control_ so that a test can change the screen mode after
        // registration. The check is fatal because the next statement calls through the pointer.
        ASSERT_EQ(BootServices->HandleProtocol(control, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
                                               reinterpret_cast<VOID**>(&control_)),
                  EFI_SUCCESS);
        ASSERT_EQ(control_->SetMode(control_, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
        // These two globals are set by hand, as no logo is really drawn in these tests.
        GraphicsOutput = firmware().graphics().protocol();
        LogoShown = TRUE;
        TextLocationRecord locations = {0, 0, DIGITS_X, DIGITS_Y};
        Store(TEXT_LOCATIONS_VARIABLE_NAME, SETUP_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS,
              Bytes(reinterpret_cast<uint8_t*>(&locations),
                    reinterpret_cast<uint8_t*>(&locations) + sizeof(locations)));
    }

    void StoreSetupOption(uint8_t option) {
        Bytes setup(420, 0);
        // Byte 205 holds the option: 0 keeps the display off and 1 lets it draw.
        setup[205] = option;
        Store(u"Setup", SETUP_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS, setup);
    }

    // Reports a progress code with `postCode` in the latch; true when digits were drawn at the
    // place the logo reserved for them.
    bool ReportDraws(uint8_t postCode) {
        // The latch is written before the report, so that whatever reacts to the report finds the
        // new code there.
        firmware().ports().write(host::PORT_POST_CODE, postCode);
        // Dropping the earlier calls keeps a drawing from a previous report from counting for this
        // one.
        firmware().graphics().clearBltCalls();
        EFI_STATUS_CODE_PROTOCOL* statusCode = nullptr;
        // This has to be EXPECT: a fatal assertion returns without a value, which a function
        // returning bool does not allow.
        EXPECT_EQ(BootServices->LocateProtocol(&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&statusCode)),
                  EFI_SUCCESS);
        statusCode->ReportStatusCode(EFI_PROGRESS_CODE, 0x03050007, 0, nullptr, nullptr);
        // Only the operation and the destination are compared, not the pixels; the text of the
        // digits is checked by the FormatPostCode test.
        for (const auto& call : firmware().graphics().bltCalls()) {
            if (call.op == EfiBltBufferToVideo && call.dx == DIGITS_X && call.dy == DIGITS_Y) {
                return true;
            }
        }
        return false;
    }

    EFI_CONSOLE_CONTROL_PROTOCOL* control_ = nullptr;
    // A member, because the configuration table is given a pointer into this vector, which must
    // stay valid after the install.
    std::vector<uint64_t> hobs_;
};

TEST(PostCodeDigits, TwoUpperCaseDigitsWithASpaceForALeadingZero) {
    const struct {
        UINT8 code;
        const char16_t* text;
    } cases[] = {{0x05, u" 5"}, {0x3C, u"3C"}, {0x00, u" 0"}, {0xF0, u"F0"}, {0xAB, u"AB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Room for two digits and the NUL. Only a zero in the high digit becomes a space, so 0x00
        // gives a space and "0".
        CHAR16 digits[3];
        FormatPostCode(c.code, digits);
        EXPECT_EQ(std::u16string(digits), std::u16string(c.text));
    }
}

TEST_F(PostCodeDisplayTest, EachProgressCodeDrawsTheDigitsWhileTheLogoIsUp) {
    StoreSetupOption(1);
    ASSERT_EQ(RegisterPostCodeDisplay(), EFI_SUCCESS);
    EXPECT_TRUE(ReportDraws(0x3C));
    EXPECT_TRUE(ReportDraws(0x05));
}

TEST_F(PostCodeDisplayTest, AnUnreadableSetupVariableStillRegisters) {
    // No setup variable has been stored, so the display is on unless the option can be read and
    // says otherwise.
    ASSERT_EQ(RegisterPostCodeDisplay(), EFI_SUCCESS);
    EXPECT_TRUE(ReportDraws(0x3C));
}

TEST_F(PostCodeDisplayTest, TheSetupOptionOrAnS4ResumeTurnsItOff) {
    StoreSetupOption(0);
    // Registration reports success even when the display is off, so only the missing drawing shows
    // the difference.
    ASSERT_EQ(RegisterPostCodeDisplay(), EFI_SUCCESS);
    EXPECT_FALSE(ReportDraws(0x3C));

    // The option is turned on again so that the S4 resume alone can be what stops the second
    // registration.
    StoreSetupOption(1);
    hobs_ = HobListBuilder(BOOT_ON_S4_RESUME).build();
    ASSERT_EQ(firmware().configurationTables().install(&EFI_HOB_LIST_GUID, hobs_.data()),
              EFI_SUCCESS);
    ASSERT_EQ(RegisterPostCodeDisplay(), EFI_SUCCESS);
    EXPECT_FALSE(ReportDraws(0x3C));
}

// The setup prompt reads the missing byte as zero, the option off; so does the display.
TEST_F(PostCodeDisplayTest, ASetupTooShortToHoldTheOptionTurnsItOff) {
    for (size_t size : {size_t{1}, size_t{205}}) {
        SCOPED_TRACE(size);
        Store(u"Setup", SETUP_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS, Bytes(size, 1));
        ASSERT_EQ(RegisterPostCodeDisplay(), EFI_SUCCESS);
        EXPECT_FALSE(ReportDraws(0x3C));
    }
}

TEST_F(PostCodeDisplayTest, SerialRedirectionStopsTheDisplayForGood) {
    ASSERT_EQ(RegisterPostCodeDisplay(), EFI_SUCCESS);
    // The variable is set only after registration and still stops the first report, so it is
    // looked at when a code arrives.
    Store(u"EnableSOL", EFI_GLOBAL_VARIABLE, EFI_VARIABLE_BOOTSERVICE_ACCESS, {1});
    EXPECT_FALSE(ReportDraws(0x3C));
    // Clearing the variable does not bring the digits back: one report with redirection on ends
    // the display for good.
    Store(u"EnableSOL", EFI_GLOBAL_VARIABLE, EFI_VARIABLE_BOOTSERVICE_ACCESS, {0});
    EXPECT_FALSE(ReportDraws(0x3C));
}

TEST_F(PostCodeDisplayTest, InTextModeNothingIsDrawn) {
    ASSERT_EQ(RegisterPostCodeDisplay(), EFI_SUCCESS);
    ASSERT_EQ(control_->SetMode(control_, EfiConsoleControlScreenText), EFI_SUCCESS);
    EXPECT_FALSE(ReportDraws(0x3C));
    // Text mode only suspends the drawing; back in graphics mode the same registration draws
    // again, unlike after serial redirection.
    ASSERT_EQ(control_->SetMode(control_, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
    EXPECT_TRUE(ReportDraws(0x3C));
}

} // namespace
