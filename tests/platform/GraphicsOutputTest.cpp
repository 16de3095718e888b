/*
 * Tests the host's graphics output at three levels: the UEFI protocol as a driver calls it, its
 * installation on a firmware's handles, and the PNG files it saves. The protocol tests paint a
 * known pattern straight into the screen, call through gop_, and compare pixels, status codes and
 * mode data afterwards. Pixels travel as 32-bit values, with small helpers converting to and from
 * the protocol's pixel structure. For the captures a small PNG and zlib reader takes the saved
 * file apart, so the picture is compared as raw rows and not as file bytes.
 */
#include "tests/support/HostTest.h"

#include "core/Globals.h"
#include "platform/host/Crc32.h"
#include "platform/host/PngWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using host::GraphicsOutput;

// The rectangles in the Blt tables below are written for exactly 8 by 6 pixels; changing either
// size changes which of them fit.
constexpr uint32_t SCREEN_WIDTH = 8;
constexpr uint32_t SCREEN_HEIGHT = 6;

// Every pixel distinct, so a pixel that lands in the wrong place shows.
uint32_t Pattern(uint32_t x, uint32_t y) {
    // Row and column each go into separate digits: Pattern(2, 1) is 0x200000 + 0x300 + 0x20 + 1 =
    // 0x200321. On the 8 by 6 screen the top byte stays zero, so a value survives a trip through
    // the screen unchanged.
    return 0x00100000u * (y + 1) + 0x00000100u * (x + 1) + x * 16 + y;
}

// Blue is the lowest byte: 0xFF123456 becomes blue 0x56, green 0x34, red 0x12 and reserved 0xFF.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel(uint32_t value) {
    return {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8),
            static_cast<UINT8>(value >> 16), static_cast<UINT8>(value >> 24)};
}

// The inverse of Pixel, reserved byte included. That byte is widened to unsigned before the shift,
// because a promoted int shifted by 24 could reach the sign bit.
uint32_t ValueOf(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel) {
    return pixel.Blue | (pixel.Green << 8) | (pixel.Red << 16) | (uint32_t{pixel.Reserved} << 24);
}

class GraphicsOutputTest : public HostTest {
protected:
    // Mode 0 is the small test screen. The last mode is wider but lower, so switching to it
    // changes both dimensions and the size of the frame.
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        options.graphicsModes = {{SCREEN_WIDTH, SCREEN_HEIGHT}, {640, 480}, {16, 4}};
        return options;
    }

    // The base set-up runs before firmware() is used. The cached pointer has to stay valid across
    // SetMode, as the mode test goes on reading gop_->Mode through it.
    void SetUp() override {
        HostTest::SetUp();
        gop_ = firmware().graphics().protocol();
    }

    // Loops over the screen's current size, so it covers whichever mode is active.
    void PaintPattern() {
        for (uint32_t y = 0; y < screen().height(); y++) {
            for (uint32_t x = 0; x < screen().width(); x++) {
                screen().setPixel(x, y, Pattern(x, y));
            }
        }
    }

    // A Blt buffer of `width` × `height` pixels whose values say where they sit, high byte set.
    static std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Buffer(uint32_t width, uint32_t height) {
        std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer;
        for (uint32_t index = 0; index < width * height; index++) {
            // Index 17 gives 0xABB11111. From index 96 on the sum carries a 1 into the top byte,
            // but 0xAB already has that bit set, so the OR still leaves 0xAB there.
            buffer.push_back(Pixel(0xAB000000u | (0x00A00000u + index * 0x010101u)));
        }
        return buffer;
    }

    // Returns a reference to the live object, so pixels set through it are the ones the protocol
    // calls work on.
    GraphicsOutput& screen() { return firmware().graphics(); }

    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop_ = nullptr;
};

// Lines are stored without padding, so the frame takes 8 * 6 * 4 = 192 bytes. The advertised base
// address must be that of the screen's own pixel storage, not of a copy.
TEST_F(GraphicsOutputTest, StartsInModeZeroWithABlackScreen) {
    const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* mode = gop_->Mode;
    EXPECT_EQ(mode->MaxMode, 3u);
    EXPECT_EQ(mode->Mode, 0u);
    EXPECT_EQ(mode->Info->HorizontalResolution, SCREEN_WIDTH);
    EXPECT_EQ(mode->Info->VerticalResolution, SCREEN_HEIGHT);
    EXPECT_EQ(mode->Info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    EXPECT_EQ(mode->Info->PixelsPerScanLine, SCREEN_WIDTH);
    EXPECT_EQ(mode->SizeOfInfo, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION));
    EXPECT_EQ(mode->FrameBufferBase,
              reinterpret_cast<EFI_PHYSICAL_ADDRESS>(screen().frame().data()));
    EXPECT_EQ(mode->FrameBufferSize, SCREEN_WIDTH * SCREEN_HEIGHT * 4);
    EXPECT_EQ(screen().frame(), std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0));
}

TEST_F(GraphicsOutputTest, QueryModeHandsOutPoolInformationTheCallerFrees) {
    // Each successful query allocates a new information block, which has to go back through
    // FreePool in the same round.
    ExpectNoLeaks();
    const uint32_t expected[][2] = {{SCREEN_WIDTH, SCREEN_HEIGHT}, {640, 480}, {16, 4}};
    for (UINT32 number = 0; number < 3; number++) {
        SCOPED_TRACE(number);
        UINTN size = 0;
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
        ASSERT_EQ(gop_->QueryMode(gop_, number, &size, &info), EFI_SUCCESS);
        EXPECT_TRUE(firmware().pool().isLivePool(info));
        EXPECT_EQ(size, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION));
        EXPECT_EQ(info->HorizontalResolution, expected[number][0]);
        EXPECT_EQ(info->VerticalResolution, expected[number][1]);
        EXPECT_EQ(info->PixelsPerScanLine, expected[number][0]);
        EXPECT_EQ(info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
        EXPECT_EQ(BootServices->FreePool(info), EFI_SUCCESS);
    }
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    // The valid numbers run from 0 to 2, so 3 is the first one refused. The two calls after it use
    // a good mode number, which leaves the missing pointer as the only reason to fail.
    EXPECT_EQ(gop_->QueryMode(gop_, 3, &size, &info), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gop_->QueryMode(gop_, 0, nullptr, &info), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gop_->QueryMode(gop_, 0, &size, nullptr), EFI_INVALID_PARAMETER);
    // With 0 the very next allocation fails, which shows that the query passes the shortage on as
    // a status. The limit is lifted again right after the check.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(gop_->QueryMode(gop_, 0, &size, &info), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
}

TEST_F(GraphicsOutputTest, SetModeSwitchesResolutionAndClearsToBlack) {
    // Painting first makes the black screen below a result of SetMode and not a leftover from the
    // start.
    PaintPattern();
    ASSERT_EQ(gop_->SetMode(gop_, 2), EFI_SUCCESS);
    EXPECT_EQ(gop_->Mode->Mode, 2u);
    EXPECT_EQ(screen().width(), 16u);
    EXPECT_EQ(screen().height(), 4u);
    EXPECT_EQ(gop_->Mode->Info->HorizontalResolution, 16u);
    // 16 * 4 pixels of 4 bytes make 256 bytes, against 192 before. The storage may move when it
    // grows, so the base address is compared afresh as well.
    EXPECT_EQ(gop_->Mode->FrameBufferSize, 16u * 4 * 4);
    EXPECT_EQ(gop_->Mode->FrameBufferBase,
              reinterpret_cast<EFI_PHYSICAL_ADDRESS>(screen().frame().data()));
    EXPECT_EQ(screen().frame(), std::vector<uint32_t>(16 * 4, 0));

    // The same mode again still clears the screen.
    screen().setPixel(3, 3, 0xFFFFFF);
    ASSERT_EQ(gop_->SetMode(gop_, 2), EFI_SUCCESS);
    EXPECT_EQ(screen().pixel(3, 3), 0u);

    // A marker pixel shows that a refused mode number neither clears the screen nor changes the
    // current mode.
    screen().setPixel(1, 1, 0x123456);
    EXPECT_EQ(gop_->SetMode(gop_, 3), EFI_UNSUPPORTED);
    EXPECT_EQ(gop_->Mode->Mode, 2u);
    EXPECT_EQ(screen().pixel(1, 1), 0x123456u);
}

// A rectangle off the screen by any amount, an empty one, a missing buffer or an unknown
// operation: refused, and neither the screen nor the buffer changes.
TEST_F(GraphicsOutputTest, RefusedBltChangesNothing) {
    struct Case {
        const char* name;
        EFI_GRAPHICS_OUTPUT_BLT_OPERATION op;
        // Source corner, destination corner and size, in the order Blt takes them. A fill uses
        // only the destination, and a transfer to or from the buffer applies one of the corners to
        // the buffer.
        UINTN sx, sy, dx, dy, w, h;
        bool nullBuffer;
    };
    // The largest UINTN makes a sum of position and size wrap: 2 + huge is 1, which looks as if it
    // fitted into 8 columns. A bounds check that simply added the two would accept such a
    // rectangle.
    const UINTN huge = UINTN(-1);
    // Most rows miss by the smallest step, such as a fill at y 5 with height 2, which ends at 7 on
    // a screen 6 high. The last row passes the enumeration's end marker, the first value that is
    // no operation.
    const Case cases[] = {
        {"fill zero width", EfiBltVideoFill, 0, 0, 0, 0, 0, 1, false},
        {"fill zero height", EfiBltVideoFill, 0, 0, 0, 0, 1, 0, false},
        {"fill one column too wide", EfiBltVideoFill, 0, 0, 0, 0, 9, 1, false},
        {"fill one row too low", EfiBltVideoFill, 0, 0, 2, 5, 1, 2, false},
        {"fill starts right of the screen", EfiBltVideoFill, 0, 0, 8, 0, 1, 1, false},
        {"fill whose end wraps around", EfiBltVideoFill, 0, 0, 2, 0, huge, 1, false},
        {"fill x wraps around", EfiBltVideoFill, 0, 0, huge, 0, 2, 1, false},
        {"fill without buffer", EfiBltVideoFill, 0, 0, 0, 0, 1, 1, true},
        {"read source too wide", EfiBltVideoToBltBuffer, 5, 0, 0, 0, 4, 1, false},
        {"read source too low", EfiBltVideoToBltBuffer, 0, 3, 0, 0, 1, 4, false},
        {"read zero height", EfiBltVideoToBltBuffer, 0, 0, 0, 0, 2, 0, false},
        {"read without buffer", EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, true},
        {"write destination too wide", EfiBltBufferToVideo, 0, 0, 6, 0, 3, 1, false},
        {"write destination too low", EfiBltBufferToVideo, 0, 0, 0, 6, 1, 1, false},
        {"write zero width", EfiBltBufferToVideo, 0, 0, 0, 0, 0, 2, false},
        {"write without buffer", EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, true},
        {"copy source off the screen", EfiBltVideoToVideo, 7, 0, 0, 0, 2, 1, false},
        {"copy destination off the screen", EfiBltVideoToVideo, 0, 0, 0, 5, 1, 2, false},
        {"copy zero width", EfiBltVideoToVideo, 0, 0, 1, 1, 0, 1, false},
        {"unknown operation", EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, false},
    };
    PaintPattern();
    // Copied once before the loop, because no row may change the screen. A row that did would also
    // fail the rows after it.
    const std::vector<uint32_t> painted = screen().frame();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh buffer for each row. It is compared even where a null pointer is passed, in
        // which case it simply was not involved.
        std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer = Buffer(16, 8);
        const std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> before = buffer;
        EXPECT_EQ(gop_->Blt(gop_, row.nullBuffer ? nullptr : buffer.data(), row.op, row.sx, row.sy,
                            row.dx, row.dy, row.w, row.h, 0),
                  EFI_INVALID_PARAMETER);
        EXPECT_EQ(screen().frame(), painted);
        EXPECT_EQ(0, std::memcmp(buffer.data(), before.data(), buffer.size() * 4));
    }
}

// Accepted operations: every pixel of the screen is compared with what it should now hold.
TEST_F(GraphicsOutputTest, BltOperationsMovePixelsWhereUefiSays) {
    struct Case {
        const char* name;
        EFI_GRAPHICS_OUTPUT_BLT_OPERATION op;
        // The delta is the length of a buffer row in bytes, not pixels: 16 * 4 for a row of 16
        // pixels.
        UINTN sx, sy, dx, dy, w, h, delta;
        // What pixel (x, y) of the screen holds afterwards; buffer pixels are indexed in a
        // 16-pixel-wide buffer unless delta is 0.
        std::function<uint32_t(uint32_t x, uint32_t y)> expected;
    };
    // The value Buffer() puts at an index, without the reserved byte, which the screen does not
    // keep.
    auto buffer16 = [](uint32_t index) { return 0x00A00000u + index * 0x010101u; };
    // Left and top edges belong to the rectangle, right and bottom ones do not.
    auto inside = [](uint32_t x, uint32_t y, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
        return x >= left && x < left + w && y >= top && y < top + h;
    };
    // The first fill gives a source corner of 9, 9, which lies off the screen, to show that a fill
    // ignores it. The two overlapping copies expect the pattern as it was before the call. Copying
    // to the right in place from left to right would smear column 0 across the row, and copying
    // upwards from the bottom row would overwrite source rows not yet read.
    const Case cases[] = {
        {"fill a rectangle with the first buffer pixel", EfiBltVideoFill, 9, 9, 2, 1, 3, 2, 0,
         [&](uint32_t x, uint32_t y) {
             // A fill takes its colour from the first buffer pixel alone; the others all differ
             // from it and would show.
             return inside(x, y, 2, 1, 3, 2) ? buffer16(0) : Pattern(x, y);
         }},
        {"fill the whole screen", EfiBltVideoFill, 0, 0, 0, 0, 8, 6, 0,
         [&](uint32_t, uint32_t) { return buffer16(0); }},
        {"write with delta 0: rows of Width pixels", EfiBltBufferToVideo, 0, 0, 5, 4, 3, 2, 0,
         [&](uint32_t x, uint32_t y) {
             // With delta 0 the buffer is packed to the width of the rectangle: screen pixel (6,
             // 5) comes from index (5 - 4) * 3 + (6 - 5) = 4.
             return inside(x, y, 5, 4, 3, 2) ? buffer16((y - 4) * 3 + (x - 5)) : Pattern(x, y);
         }},
        {"write from inside a wider buffer", EfiBltBufferToVideo, 2, 1, 0, 0, 2, 3, 16 * 4,
         [&](uint32_t x, uint32_t y) {
             // The source corner (2, 1) is added inside rows of 16 pixels: screen pixel (1, 2)
             // comes from index (2 + 1) * 16 + 1 + 2 = 51.
             return inside(x, y, 0, 0, 2, 3) ? buffer16((y + 1) * 16 + x + 2) : Pattern(x, y);
         }},
        {"copy overlapping to the right", EfiBltVideoToVideo, 0, 0, 1, 0, 7, 6, 0,
         [&](uint32_t x, uint32_t y) { return x >= 1 ? Pattern(x - 1, y) : Pattern(x, y); }},
        {"copy overlapping upwards", EfiBltVideoToVideo, 0, 2, 0, 0, 8, 4, 0,
         [&](uint32_t x, uint32_t y) { return y < 4 ? Pattern(x, y + 2) : Pattern(x, y); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Repainted for each case, since the expected values assume the pattern wherever the
        // operation did not write.
        PaintPattern();
        std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer = Buffer(16, 8);
        ASSERT_EQ(gop_->Blt(gop_, buffer.data(), row.op, row.sx, row.sy, row.dx, row.dy, row.w,
                            row.h, row.delta),
                  EFI_SUCCESS);
        for (uint32_t y = 0; y < SCREEN_HEIGHT; y++) {
            for (uint32_t x = 0; x < SCREEN_WIDTH; x++) {
                ASSERT_EQ(screen().pixel(x, y), row.expected(x, y)) << "at " << x << "," << y;
            }
        }
    }
}

// The reserved byte of a Blt pixel is not part of the picture; reads give it back as zero.
TEST_F(GraphicsOutputTest, ReadingIntoABufferLeavesItsOtherPixelsAlone) {
    PaintPattern();
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer = Buffer(16, 8);
    const std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> before = buffer;
    // Reads the 2 by 3 pixels in the bottom right corner of the screen, from (6, 3), to (10, 5) in
    // the buffer. Both corners are off the origin, so swapping or dropping one shows.
    ASSERT_EQ(gop_->Blt(gop_, buffer.data(), EfiBltVideoToBltBuffer, 6, 3, 10, 5, 2, 3, 16 * 4),
              EFI_SUCCESS);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            // The target covers columns 10 and 11 and rows 5 to 7. Buffer pixel (10, 5) comes from
            // screen pixel (10 - 4, 5 - 2) = (6, 3). Pattern has a zero top byte, while the pixels
            // around it must still carry 0xAB.
            bool written = x >= 10 && x < 12 && y >= 5 && y < 8;
            uint32_t expected = written ? Pattern(x - 4, y - 2) : ValueOf(before[y * 16 + x]);
            ASSERT_EQ(ValueOf(buffer[y * 16 + x]), expected) << "at " << x << "," << y;
        }
    }
    EXPECT_EQ(screen().pixel(0, 0), Pattern(0, 0));
}

TEST_F(GraphicsOutputTest, WritingDropsTheReservedByte) {
    // The reserved byte is 0xFF, so it would be visible if either path stored the pixel whole.
    // Buffer write and fill are checked separately.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = Pixel(0xFF123456);
    ASSERT_EQ(gop_->Blt(gop_, &pixel, EfiBltBufferToVideo, 0, 0, 7, 5, 1, 1, 0), EFI_SUCCESS);
    EXPECT_EQ(screen().pixel(7, 5), 0x123456u);
    ASSERT_EQ(gop_->Blt(gop_, &pixel, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
    EXPECT_EQ(screen().pixel(0, 0), 0x123456u);
}

TEST_F(GraphicsOutputTest, EveryBltCallIsRecordedAsPassed) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = Pixel(0x010203);
    gop_->Blt(gop_, &pixel, EfiBltVideoFill, 1, 2, 3, 4, 2, 1, 0);
    // Column 100 is far off the screen, so this call is refused and must be recorded all the same.
    // The statuses are ignored here because only the record counts.
    gop_->Blt(gop_, &pixel, EfiBltBufferToVideo, 0, 0, 100, 0, 1, 1, 12);
    const auto& calls = screen().bltCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, EfiBltVideoFill);
    EXPECT_EQ(calls[0].sx, 1u);
    // The source corner is kept as passed, even though a fill has no use for it.
    EXPECT_EQ(calls[0].sy, 2u);
    EXPECT_EQ(calls[0].dx, 3u);
    EXPECT_EQ(calls[0].dy, 4u);
    EXPECT_EQ(calls[0].w, 2u);
    EXPECT_EQ(calls[0].h, 1u);
    EXPECT_EQ(calls[0].delta, 0u);
    EXPECT_EQ(calls[1].op, EfiBltBufferToVideo);
    EXPECT_EQ(calls[1].dx, 100u);
    EXPECT_EQ(calls[1].delta, 12u);
    screen().clearBltCalls();
    EXPECT_TRUE(screen().bltCalls().empty());
}

TEST_F(GraphicsOutputTest, PixelAccessOutsideTheScreenThrows) {
    // Valid coordinates end one below the size, so width and height themselves are the first
    // values outside.
    EXPECT_THROW(screen().pixel(SCREEN_WIDTH, 0), std::out_of_range);
    EXPECT_THROW(screen().setPixel(0, SCREEN_HEIGHT, 1), std::out_of_range);
}

// An empty list leaves no mode to start in. In the second list the good first mode does not make
// up for the zero width of the other.
TEST(GraphicsOutputModes, ModesWithoutPixelsAreRefused) {
    EXPECT_THROW(GraphicsOutput({}), std::invalid_argument);
    EXPECT_THROW(GraphicsOutput({{640, 480}, {0, 480}}), std::invalid_argument);
}

// ---- The machine's graphics output ----

TEST(FirmwareGraphics, AMachineWithoutModesHasNoGraphicsOutput) {
    // Default options list no modes. The machine then has neither a handle nor a protocol to
    // locate, and asking for the object anyway ends the process, hence the death test.
    host::Firmware firmware;
    EXPECT_FALSE(firmware.hasGraphics());
    EXPECT_EQ(firmware.graphicsHandle(), nullptr);
    VOID* interface = nullptr;
    EXPECT_EQ(firmware.bootServices()->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr,
                                                      &interface),
              EFI_NOT_FOUND);
    EXPECT_DEATH(firmware.graphics(), "no graphics output");
}

TEST(FirmwareGraphics, TheDisplayHandleCarriesAPciDevicePath) {
    host::FirmwareOptions options;
    options.graphicsModes = {{800, 600}};
    host::Firmware firmware(options);
    ASSERT_TRUE(firmware.hasGraphics());
    EFI_HANDLE handle = firmware.graphicsHandle();
    ASSERT_NE(handle, nullptr);
    VOID* interface = nullptr;
    ASSERT_EQ(firmware.bootServices()->HandleProtocol(handle, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
                                                      &interface),
              EFI_SUCCESS);
    EXPECT_EQ(interface, firmware.graphics().protocol());
    VOID* path = nullptr;
    ASSERT_EQ(
        firmware.bootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path),
        EFI_SUCCESS);
    // Node order, node contents and length all count, as the path is read from the handle and
    // compared as a whole.
    DevicePathBytes expected = MakeDevicePath(
        {DevicePathNode(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}),
         PciNode(2, 0)});
    EXPECT_EQ(ReadDevicePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)), expected);
}

TEST(FirmwareGraphics, LateGraphicsArriveWhenInstalledAndOnlyOnce) {
    host::FirmwareOptions options;
    options.graphicsModes = {{800, 600}};
    // The mode is configured but the protocol is held back, so the handle stays null until
    // installGraphicsOutput runs.
    options.installGraphicsAtStart = false;
    host::Firmware firmware(options);
    EFI_BOOT_SERVICES* services = firmware.bootServices();
    EXPECT_EQ(firmware.graphicsHandle(), nullptr);

    EFI_EVENT event = nullptr;
    // Type 0 means the event has no notification function; its state is polled with CheckEvent.
    ASSERT_EQ(services->CreateEvent(0, 0, nullptr, nullptr, &event), EFI_SUCCESS);
    VOID* registration = nullptr;
    ASSERT_EQ(
        services->RegisterProtocolNotify(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, event, &registration),
        EFI_SUCCESS);
    // Registering alone must not signal the event, otherwise the success after the installation
    // would prove nothing.
    EXPECT_EQ(services->CheckEvent(event), EFI_NOT_READY);

    firmware.installGraphicsOutput();
    EFI_HANDLE handle = firmware.graphicsHandle();
    ASSERT_NE(handle, nullptr);
    // A successful CheckEvent also clears the signal. The same check after the second installation
    // therefore reports not ready unless that call signalled the event again.
    EXPECT_EQ(services->CheckEvent(event), EFI_SUCCESS);
    firmware.installGraphicsOutput();
    EXPECT_EQ(firmware.graphicsHandle(), handle);
    EXPECT_EQ(services->CheckEvent(event), EFI_NOT_READY);

    // Counts the handles through the protocol database, which would reveal a second one that
    // graphicsHandle() does not show. The returned array belongs to the caller and is freed here.
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    ASSERT_EQ(services->LocateHandleBuffer(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr,
                                           &count, &handles),
              EFI_SUCCESS);
    EXPECT_EQ(count, 1u);
    services->FreePool(handles);
    services->CloseEvent(event);
}

// ---- PNG captures, re-read chunk by chunk ----

struct Chunk {
    // The four letters that name the chunk, such as IHDR.
    std::string type;
    // The payload only; length, type and CRC are stripped once they have been used.
    std::vector<uint8_t> data;
};

// PNG lengths and CRCs, and the zlib trailer, store the highest byte first. The bytes are widened
// before shifting so that the top one cannot reach a sign bit.
uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

// A file that cannot be opened gives an empty vector, not an error; the size check in ReadChunks
// then reports it.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Splits the file into chunks, checking each CRC; fails the test on any inconsistency.
std::vector<Chunk> ReadChunks(const std::vector<uint8_t>& png) {
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_GE(png.size(), 8u);
    EXPECT_EQ(0, std::memcmp(png.data(), signature, 8));
    std::vector<Chunk> chunks;
    size_t offset = 8;
    // A chunk has 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. An empty chunk
    // such as IEND is exactly that long, so fewer remaining bytes cannot hold one.
    while (offset + 12 <= png.size()) {
        uint32_t length = BigEndian32(&png[offset]);
        // Checked before the data is touched, because the length comes from the file. The chunks
        // read so far are returned.
        if (offset + 12 + length > png.size()) {
            ADD_FAILURE() << "a chunk runs past the end of the file";
            return chunks;
        }
        const uint8_t* typed = &png[offset + 4];
        // The CRC covers type and data but not the length field, so the sum starts at the type and
        // runs for 4 + length bytes.
        EXPECT_EQ(BigEndian32(typed + 4 + length), host::Crc32(typed, 4 + length));
        chunks.push_back({std::string(typed, typed + 4), {typed + 4, typed + 4 + length}});
        offset += 12 + length;
    }
    // The last chunk has to end exactly at the end of the file; stray bytes too few to form a
    // chunk show up here.
    EXPECT_EQ(offset, png.size());
    return chunks;
}

// The zlib stream of stored blocks back into bytes, checking the header, every LEN/NLEN pair,
// the final-block flag and the Adler-32 trailer.
std::vector<uint8_t> Unstore(const std::vector<uint8_t>& stream, size_t* blocks) {
    std::vector<uint8_t> raw;
    // Read as one big-endian number, the two header bytes must be a multiple of 31: 0x78 0x01 is
    // 30721, or 31 * 991. The low four bits of the first byte name the method, and 8 is deflate.
    EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0);
    EXPECT_EQ(stream[0] & 0x0F, 8);
    size_t offset = 2;
    bool final = false;
    *blocks = 0;
    // Five bytes precede the data of a stored block: one with the flags, two of length and two of
    // its complement.
    while (!final && offset + 5 <= stream.size()) {
        final = (stream[offset] & 1) != 0;
        // Bits 1 and 2 hold the block type, with zero for stored. Stored data ends on a byte
        // boundary, so each block's flags start a new byte and no bit reader is needed.
        EXPECT_EQ(stream[offset] & 6, 0) << "not a stored block";
        uint16_t length = stream[offset + 1] | (stream[offset + 2] << 8);
        uint16_t complement = stream[offset + 3] | (stream[offset + 4] << 8);
        // The complement is computed as an int, so it is cut back to 16 bits before the
        // comparison.
        EXPECT_EQ(static_cast<uint16_t>(~length), complement);
        offset += 5;
        raw.insert(raw.end(), stream.begin() + offset, stream.begin() + offset + length);
        offset += length;
        ++*blocks;
    }
    EXPECT_TRUE(final);
    // Exactly four bytes may follow the final block. They are the Adler-32 of the unpacked bytes,
    // not of the stored stream.
    EXPECT_EQ(offset + 4, stream.size());
    EXPECT_EQ(BigEndian32(&stream[offset]), host::Adler32(raw.data(), raw.size()));
    return raw;
}

TEST(PngCapture, SavedScreenReadsBackAsRgbRows) {
    struct Case {
        uint32_t width, height;
        // A stored block holds at most 65535 bytes, since its length field has 16 bits. The 3 by 2
        // picture has 2 * (1 + 3 * 3) = 20 bytes and needs one.
        size_t storedBlocks;
    };
    // 200 × 120 pixels make 72 120 bytes of rows, more than one stored block holds.
    const Case cases[] = {{3, 2, 1}, {200, 120, 2}};
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        // The screen stands alone here; a capture needs no firmware around it.
        GraphicsOutput screen({{row.width, row.height}});
        for (uint32_t y = 0; y < row.height; y++) {
            for (uint32_t x = 0; x < row.width; x++) {
                // On the larger picture Pattern outgrows 24 bits from row 15 on, as 16 * 0x100000
                // is 0x1000000. The mask keeps only the colour, and the expected rows below use
                // the same one.
                screen.setPixel(x, y, Pattern(x, y) & 0xFFFFFF);
            }
        }
        // Other builds on the machine run this test too: the file is this process's own.
        std::string path =
            ::testing::TempDir() + "graphics-output-test-" + std::to_string(getpid()) + ".png";
        ASSERT_TRUE(screen.savePng(path));
        std::vector<Chunk> chunks = ReadChunks(ReadFile(path));
        // Removed as soon as it has been read, so a failing check further down leaves no file
        // behind.
        std::remove(path.c_str());
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        // Width and height as four bytes each, highest first; the test sizes are small enough that
        // one byte holds the height. The rest is bit depth 8, colour type 2 for RGB, and zeros for
        // compression, filter and interlace method.
        const std::vector<uint8_t> header = {0,
                                             0,
                                             static_cast<uint8_t>(row.width >> 8),
                                             static_cast<uint8_t>(row.width),
                                             0,
                                             0,
                                             0,
                                             static_cast<uint8_t>(row.height),
                                             8,
                                             2,
                                             0,
                                             0,
                                             0};
        EXPECT_EQ(chunks[0].data, header);
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(chunks[2].type, "IEND");
        EXPECT_TRUE(chunks[2].data.empty());

        size_t blocks = 0;
        std::vector<uint8_t> raw = Unstore(chunks[1].data, &blocks);
        EXPECT_EQ(blocks, row.storedBlocks);
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < row.height; y++) {
            // Each row begins with a filter byte, and 0 means the row is stored unfiltered.
            expected.push_back(0);
            for (uint32_t x = 0; x < row.width; x++) {
                uint32_t value = Pattern(x, y) & 0xFFFFFF;
                // PNG wants red first, the reverse of the order in the Blt pixel: Pattern(0, 0) is
                // 0x100100 and becomes the bytes 0x10, 0x01, 0x00.
                expected.insert(expected.end(),
                                {static_cast<uint8_t>(value >> 16),
                                 static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
            }
        }
        EXPECT_EQ(raw, expected);
    }
}

TEST(PngCapture, Adler32MatchesKnownValues) {
    // The low half can be checked by hand: 1 + 100000 * 255 is 25500001, which leaves 12332, or
    // 0x302C, modulo 65521.
    constexpr uint32_t ADLER_OF_ONES = 0x149A302C;
    const std::string text = "Wikipedia";
    EXPECT_EQ(host::Adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              0x11E60398u);
    // The sum over no bytes is its starting value, 1, and a null pointer is accepted with length
    // 0.
    EXPECT_EQ(host::Adler32(nullptr, 0), 1u);
    // Enough 0xFF bytes that both sums wrap the modulus many times (value from zlib).
    std::vector<uint8_t> ones(100000, 0xFF);
    EXPECT_EQ(host::Adler32(ones.data(), ones.size()), ADLER_OF_ONES);
}

TEST(PngCapture, AnUnwritablePathIsReported) {
    GraphicsOutput screen({{4, 4}});
    // The parent directory does not exist, so the file cannot be created. The failure has to come
    // back as false, not as an exception.
    EXPECT_FALSE(screen.savePng("/nonexistent-directory/capture.png"));
}

} // namespace
