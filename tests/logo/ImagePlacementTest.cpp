// The placement rule of the OEM-badging display attributes, clipping at every edge, and the one
// Blt that copies the part of an image on the screen.
#include "logo/ImagePlacement.h"

#include "tests/support/HostTest.h"

#include "platform/host/GraphicsOutput.h"

#include <cstdint>
#include <vector>

namespace {

// PlaceImage is tested as plain arithmetic with no firmware: from a placement code, a screen, an
// image size and an offset it works out which part of the image goes where, or returns false when
// no pixel is visible. DrawPlacedImage is then tested on a 16 x 8 screen, where that result has to
// become one Blt, or none for an image off the screen. ReadScreenSize supplies the current
// resolution that such a placement is measured against.
struct PlacementCase {
    const char* name;
    UINT32 placement;
    ScreenSize screen;
    UINTN width;
    UINTN height;
    INT64 x;
    INT64 y;
    PlacedCopy expected;
};

// An image of 100 x 50 on 800 x 600 with x 10 and y 20, unless a row says otherwise. The copy is
// {sourceX, sourceY, destinationX, destinationY, width, height}.
TEST(PlaceImage, EveryCodeAndEveryClippedEdge) {
    const ScreenSize screen = {800, 600};
    // Codes 0 to 7 go clockwise from the left top, 8 is the centre, and 9 and unknown codes act as
    // 0. Offsets count inwards from the far edge: 800 - 100 - 10 = 690 and 600 - 50 - 20 = 530; a
    // centred axis ignores its offset. A negative position moves into the source: 800 - 100 - 750
    // = -50 skips 50 columns and leaves 50. An offset of -30 from the bottom gives 580, where 20
    // rows remain.
    const PlacementCase cases[] = {
        {"left top", 0, screen, 100, 50, 10, 20, {0, 0, 10, 20, 100, 50}},
        {"centre top", 1, screen, 100, 50, 10, 20, {0, 0, 350, 20, 100, 50}},
        {"right top", 2, screen, 100, 50, 10, 20, {0, 0, 690, 20, 100, 50}},
        {"right centre", 3, screen, 100, 50, 10, 20, {0, 0, 690, 275, 100, 50}},
        {"right bottom", 4, screen, 100, 50, 10, 20, {0, 0, 690, 530, 100, 50}},
        {"centre bottom", 5, screen, 100, 50, 10, 20, {0, 0, 350, 530, 100, 50}},
        {"left bottom", 6, screen, 100, 50, 10, 20, {0, 0, 10, 530, 100, 50}},
        {"left centre", 7, screen, 100, 50, 10, 20, {0, 0, 10, 275, 100, 50}},
        {"centre", 8, screen, 100, 50, 10, 20, {0, 0, 350, 275, 100, 50}},
        {"custom", 9, screen, 100, 50, 10, 20, {0, 0, 10, 20, 100, 50}},
        {"unknown code", 42, screen, 100, 50, 10, 20, {0, 0, 10, 20, 100, 50}},
        {"odd room halves down", 8, {801, 601}, 100, 50, 0, 0, {0, 0, 350, 275, 100, 50}},
        {"negative x and y", 0, screen, 100, 50, -30, -5, {30, 5, 0, 0, 70, 45}},
        {"right edge offset past the left", 2, screen, 100, 50, 750, 0, {50, 0, 0, 0, 50, 50}},
        {"bottom offset past the top", 4, screen, 100, 50, 0, 570, {0, 20, 700, 0, 100, 30}},
        {"cut at the right edge", 0, screen, 100, 50, 760, 0, {0, 0, 760, 0, 40, 50}},
        {"cut at the bottom edge", 0, screen, 100, 50, 0, 580, {0, 0, 0, 580, 100, 20}},
        {"negative offset from the bottom", 4, screen, 100, 50, 0, -30, {0, 0, 700, 580, 100, 20}},
        {"clipped on all sides", 0, {40, 30}, 100, 50, -10, -10, {10, 10, 0, 0, 40, 30}},
        {"exactly the screen", 8, screen, 800, 600, 0, 0, {0, 0, 0, 0, 800, 600}},
    };
    for (const PlacementCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so no value can carry over from the one before.
        PlacedCopy copy = {};
        ASSERT_TRUE(
            PlaceImage(row.placement, row.screen, row.width, row.height, row.x, row.y, &copy));
        EXPECT_EQ(copy.sourceX, row.expected.sourceX);
        EXPECT_EQ(copy.sourceY, row.expected.sourceY);
        EXPECT_EQ(copy.destinationX, row.expected.destinationX);
        EXPECT_EQ(copy.destinationY, row.expected.destinationY);
        EXPECT_EQ(copy.width, row.expected.width);
        EXPECT_EQ(copy.height, row.expected.height);
    }
}

// Holds no expected copy, since only the false result is checked.
struct OffScreenCase {
    const char* name;
    UINT32 placement;
    UINTN width;
    UINTN height;
    INT64 x;
    INT64 y;
};

TEST(PlaceImage, NothingOnTheScreenIsNotPlaced) {
    const ScreenSize screen = {800, 600};
    // The first rows sit exactly on the limit: 100 columns from x -100 end just before column 0,
    // and x 800 is the first column past the right edge. From the right, 800 - 100 - 800 = -100 is
    // again just outside. The extreme offsets check that an overflowing sum is refused and does
    // not wrap round into a visible position.
    const OffScreenCase cases[] = {
        {"just left of the screen", 0, 100, 50, -100, 0},
        {"just above the screen", 0, 100, 50, 0, -50},
        {"at the right edge", 0, 100, 50, 800, 0},
        {"below the bottom", 0, 100, 50, 0, 600},
        {"right offset beyond the screen", 2, 100, 50, 800, 0},
        // Halving the room is an unsigned shift: a centred image wider than the screen lands
        // far to the right of it.
        {"centred and wider than the screen", 8, 900, 50, 0, 0},
        {"centred and taller than the screen", 7, 100, 700, 0, 0},
        {"far-edge subtraction overflows", 2, 100, 50, INT64_MIN, 0},
        {"largest offset", 0, 100, 50, INT64_MAX, INT64_MAX},
        {"smallest offset", 0, 100, 50, INT64_MIN, INT64_MIN},
        {"empty image", 0, 0, 50, 0, 0},
    };
    for (const OffScreenCase& row : cases) {
        SCOPED_TRACE(row.name);
        PlacedCopy copy = {};
        EXPECT_FALSE(PlaceImage(row.placement, screen, row.width, row.height, row.x, row.y, &copy));
    }
}

class DrawPlacedImageTest : public HostTest {
protected:
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        // A single small mode, so that a 3 x 2 image can be checked pixel by pixel.
        options.graphicsModes = {{16, 8}};
        return options;
    }

    EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics() { return firmware().graphics().protocol(); }
};

// Leaves out the reserved byte, as the screen's pixel values hold only the three colours.
uint32_t Value(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel) {
    return pixel.Blue | pixel.Green << 8 | pixel.Red << 16;
}

// A 3 x 2 image in rows of 4 pixels (as a padded JPEG row is), pixel (x, y) = 0x10 * y + x + 1,
// with the padding pixel set to what must never reach the screen.
TEST_F(DrawPlacedImageTest, CopiesTheVisiblePartWithTheImagesOwnRowLength) {
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels = {
        {0x01, 0, 0, 0}, {0x02, 0, 0, 0}, {0x03, 0, 0, 0}, {0xEE, 0xEE, 0xEE, 0},
        {0x11, 0, 0, 0}, {0x12, 0, 0, 0}, {0x13, 0, 0, 0}, {0xEE, 0xEE, 0xEE, 0},
    };
    // The order is pixels, width, height, row length: 3 visible columns in rows of 4.
    PixelImage image = {pixels.data(), 3, 2, 4};
    ASSERT_EQ(DrawPlacedImage(Graphics(), {16, 8}, image, 0, -1, 6), EFI_SUCCESS);
    const auto& calls = firmware().graphics().bltCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, EfiBltBufferToVideo);
    EXPECT_EQ(calls[0].sx, 1u);
    EXPECT_EQ(calls[0].sy, 0u);
    EXPECT_EQ(calls[0].dx, 0u);
    EXPECT_EQ(calls[0].dy, 6u);
    EXPECT_EQ(calls[0].w, 2u);
    EXPECT_EQ(calls[0].h, 2u);
    // The full row of 4 pixels in bytes. Using the visible 2 or the image's 3 pixels would start
    // the second row at the wrong place.
    EXPECT_EQ(calls[0].delta, 16u);
    EXPECT_EQ(firmware().graphics().pixel(0, 6), Value(pixels[1]));
    EXPECT_EQ(firmware().graphics().pixel(1, 6), Value(pixels[2]));
    EXPECT_EQ(firmware().graphics().pixel(0, 7), Value(pixels[5]));
    EXPECT_EQ(firmware().graphics().pixel(1, 7), Value(pixels[6]));
    // Column 2 is just right of the copy; the padding pixel 0xEE would land here if the copy were
    // one column too wide.
    EXPECT_EQ(firmware().graphics().pixel(2, 6), 0u);
}

TEST_F(DrawPlacedImageTest, AnImageOffTheScreenSucceedsWithoutABlt) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = {0xFF, 0xFF, 0xFF, 0};
    PixelImage image = {&pixel, 1, 1, 1};
    // x 16 is the first column outside the screen. Nothing to draw counts as success, so callers
    // need not test for it.
    EXPECT_EQ(DrawPlacedImage(Graphics(), {16, 8}, image, 0, 16, 0), EFI_SUCCESS);
    EXPECT_TRUE(firmware().graphics().bltCalls().empty());
}

TEST_F(DrawPlacedImageTest, ScreenSizeIsTheCurrentModesResolution) {
    ScreenSize size = {};
    ASSERT_EQ(ReadScreenSize(Graphics(), &size), EFI_SUCCESS);
    EXPECT_EQ(size.width, 16u);
    EXPECT_EQ(size.height, 8u);
    // A missing graphics output is reported as a status, so it can be passed in without a check
    // beforehand.
    EXPECT_EQ(ReadScreenSize(nullptr, &size), EFI_UNSUPPORTED);
}

} // namespace
