/*
 * Checks that blanking the screen fills the whole current graphics mode with black, turns the text
 * cursor on, and reports a graphics failure without leaving the cursor off. Tests point the
 * GraphicsOutput global at the protocol inside a FakeGraphics, whose callbacks find the object
 * again from that pointer, record the call and answer with a preset status. The console's call log
 * shows what reached the text output. The fake is a local of the test body, so TearDown clears the
 * global that still points at it before the base class cleans up.
 */
#include "core/BlankGraphicsScreen.h"

#include "bootflow/ConsoleArrival.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "platform/host/TextConsole.h"
#include "tests/support/HostTest.h"

#include <string>
#include <vector>

namespace {

struct BltCall {
    // Held by value, since the caller's pixel buffer need not outlive the call.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel;
    EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation;
    UINTN sourceX, sourceY, destinationX, destinationY, width, height, delta;
};

// A graphics output whose mode record, answers and Blt calls the test controls and reads.
struct FakeGraphics {
    // Has to stay the first member: From casts the protocol's address straight to the whole
    // object, and the assertion after the struct guards that.
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
    EFI_STATUS queryStatus = EFI_SUCCESS;
    EFI_STATUS bltStatus = EFI_SUCCESS;
    std::vector<UINT32> queriedModes;
    std::vector<BltCall> blts;

    static FakeGraphics& From(EFI_GRAPHICS_OUTPUT_PROTOCOL* This) {
        return *reinterpret_cast<FakeGraphics*>(This);
    }

    // As firmware does, the record comes from pool memory that the caller frees.
    static EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber,
                                       UINTN* SizeOfInfo,
                                       EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info) {
        FakeGraphics& self = From(This);
        // Recorded before the status check, so a refused query still shows up.
        self.queriedModes.push_back(ModeNumber);
        if (EFI_ERROR(self.queryStatus)) {
            return self.queryStatus;
        }
        VOID* record = nullptr;
        BootServices->AllocatePool(EfiBootServicesData, sizeof(self.info), &record);
        *static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(record) = self.info;
        *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(record);
        *SizeOfInfo = sizeof(self.info);
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                 EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX,
                                 UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
                                 UINTN Height, UINTN Delta) {
        FakeGraphics& self = From(This);
        // One pixel is enough, because a video fill takes its colour from the first pixel of the
        // buffer.
        self.blts.push_back({*BltBuffer, BltOperation, SourceX, SourceY, DestinationX, DestinationY,
                             Width, Height, Delta});
        return self.bltStatus;
    }

    FakeGraphics() {
        // The second entry, SetMode, is null, so blanking has to work without changing the mode.
        // The protocol and the mode record point into this object, so a copy of it would still
        // refer to the original.
        protocol = {QueryMode, nullptr, Blt, &mode};
        info = {};
        info.HorizontalResolution = 1024;
        info.VerticalResolution = 768;
        // The current mode is not mode 0, so a query of the wrong mode shows.
        mode = {3, 2, &info, sizeof(info), 0, 0};
    }
};
static_assert(offsetof(FakeGraphics, protocol) == 0);

class BlankGraphicsScreenTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Together with QueryMode's pool allocation, this holds the blanking to freeing the mode
        // record it receives.
        ExpectNoLeaks();
        // Drops what was logged during set-up, so the log holds only calls made by the test.
        firmware().console().clearCalls();
    }
    void TearDown() override {
        GraphicsOutput = nullptr;
        HostTest::TearDown();
    }

    std::string LastConsoleCall() {
        std::vector<std::string> calls = firmware().console().callTexts();
        // An empty log gives an empty string, so a missing call fails the comparison instead of
        // reading the back of an empty vector.
        return calls.empty() ? std::string() : calls.back();
    }
};

TEST_F(BlankGraphicsScreenTest, FillsTheCurrentModeBlackThenShowsTheCursor) {
    FakeGraphics graphics;
    GraphicsOutput = &graphics.protocol;
    EXPECT_EQ(BlankGraphicsScreen(), EFI_SUCCESS);
    // Mode 2 is the current one in the fake's mode record, and it is asked for exactly once.
    EXPECT_EQ(graphics.queriedModes, std::vector<UINT32>{2});
    ASSERT_EQ(graphics.blts.size(), 1u);
    const BltCall& fill = graphics.blts[0];
    EXPECT_EQ(fill.operation, EfiBltVideoFill);
    // The OR of the four channels is zero only if each of them is zero.
    EXPECT_EQ(fill.pixel.Blue | fill.pixel.Green | fill.pixel.Red | fill.pixel.Reserved, 0);
    EXPECT_EQ(fill.destinationX, 0u);
    EXPECT_EQ(fill.destinationY, 0u);
    EXPECT_EQ(fill.width, 1024u);
    EXPECT_EQ(fill.height, 768u);
    EXPECT_EQ(LastConsoleCall(), "EnableCursor(TRUE)");
}

TEST_F(BlankGraphicsScreenTest, WithoutGraphicsOutputOnlyShowsTheCursor) {
    EXPECT_EQ(BlankGraphicsScreen(), EFI_SUCCESS);
    // The whole log is compared, so any further console call would fail the test.
    EXPECT_EQ(firmware().console().callTexts(), std::vector<std::string>{"EnableCursor(TRUE)"});
}

struct FailureCase {
    const char* name;
    EFI_STATUS queryStatus;
    EFI_STATUS bltStatus;
    // How many Blt calls to expect: 0 when the query fails, as the size to fill is then unknown,
    // and 1 when the fill itself is tried and fails.
    size_t blts;
};

// A failing graphics output is reported, and the cursor comes on regardless.
TEST_F(BlankGraphicsScreenTest, ReportsGraphicsFailuresAndStillShowsTheCursor) {
    const FailureCase cases[] = {
        {"query fails", EFI_UNSUPPORTED, EFI_SUCCESS, 0},
        {"fill fails", EFI_SUCCESS, EFI_DEVICE_ERROR, 1},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A new fake for each row starts with empty call records, so the counts do not add up
        // across rows.
        FakeGraphics graphics;
        graphics.queryStatus = row.queryStatus;
        graphics.bltStatus = row.bltStatus;
        GraphicsOutput = &graphics.protocol;
        firmware().console().clearCalls();
        EXPECT_EQ(BlankGraphicsScreen(),
                  EFI_ERROR(row.queryStatus) ? row.queryStatus : row.bltStatus);
        EXPECT_EQ(graphics.blts.size(), row.blts);
        EXPECT_EQ(LastConsoleCall(), "EnableCursor(TRUE)");
    }
}

// Starting an image runs the blanking through its hook point.
TEST_F(BlankGraphicsScreenTest, BeforeImageStartHookBlanksTheScreen) {
    FakeGraphics graphics;
    GraphicsOutput = &graphics.protocol;
    // The blanking is the only handler this build registers for the point, so its status is what
    // the hook returns.
    EXPECT_EQ(BeforeImageStartHook(), EFI_SUCCESS);
    EXPECT_EQ(graphics.blts.size(), 1u);
    EXPECT_EQ(LastConsoleCall(), "EnableCursor(TRUE)");
}

} // namespace
