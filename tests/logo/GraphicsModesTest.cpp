// Picking the graphics mode a picture fits in: the first in mode-number order, or the smallest.
#include "logo/GraphicsModes.h"

#include "tests/logo/LogoFixture.h"

namespace {

// Runs the two mode searches against a screen with five modes whose numbers are their positions in
// the list, so mode 1 is 1280 x 1024 and mode 3 is 640 x 480. The list is deliberately out of size
// order, which makes the first fit and the smallest fit differ. Each row first sets a known mode,
// then checks the result, the mode the screen is really in, and the ScreenSize the search updates.
class GraphicsModesTest : public logo_test::LogoTest {
protected:
    std::vector<host::GraphicsMode> GraphicsModes() const override {
        return {{800, 600}, {1280, 1024}, {1024, 768}, {640, 480}, {1024, 600}};
    }
    EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics() { return Screen().protocol(); }
};

struct ModeCase {
    const char* name;
    UINTN width;
    UINTN height;
    bool found;
    uint32_t expectedWidth;
    uint32_t expectedHeight;
};

TEST_F(GraphicsModesTest, TheFirstModeInNumberOrderThatHoldsThePicture) {
    ExpectNoLeaks();
    // For 1024 x 600 mode 0 is too narrow and mode 1 is taken, although mode 4 would fit exactly.
    const ModeCase cases[] = {
        {"fits the first mode", 640, 480, true, 800, 600},
        {"wider than the first", 1024, 600, true, 1280, 1024},
        {"exactly the largest", 1280, 1024, true, 1280, 1024},
        {"larger than every mode", 1281, 100, false, 0, 0},
    };
    for (const ModeCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Undoes the previous row's switch. No row expects 640 x 480 as its choice, so a search
        // that switches nothing is noticed.
        ASSERT_EQ(Graphics()->SetMode(Graphics(), 3), EFI_SUCCESS);
        ScreenSize screen = {640, 480};
        EXPECT_EQ(SwitchToFirstFittingMode(Graphics(), row.width, row.height, &screen), row.found);
        if (row.found) {
            EXPECT_EQ(Screen().width(), row.expectedWidth);
            EXPECT_EQ(screen.width, row.expectedWidth);
            EXPECT_EQ(screen.height, row.expectedHeight);
        } else {
            // When nothing fits, both the mode and the caller's size stay as they were.
            EXPECT_EQ(Screen().width(), 640u);
            EXPECT_EQ(screen.width, 640u);
        }
    }
}

// A later mode replaces the choice when it is narrower or lower: 1024 x 600 replaces 1024 x 768
// for being lower.
TEST_F(GraphicsModesTest, TheSmallestModeThatHoldsThePicture) {
    ExpectNoLeaks();
    // For 900 x 500 the choice goes from 1280 x 1024 to 1024 x 768 to 1024 x 600. With a height of
    // 700 the last is too low, so 1024 x 768 stays.
    const ModeCase cases[] = {
        {"tiny picture", 10, 10, true, 640, 480},
        {"wider than 800", 900, 500, true, 1024, 600},
        {"taller than 600", 900, 700, true, 1024, 768},
        {"larger than every mode", 2000, 100, false, 0, 0},
    };
    for (const ModeCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Starts from the largest mode, which no row expects as its choice.
        ASSERT_EQ(Graphics()->SetMode(Graphics(), 1), EFI_SUCCESS);
        ScreenSize screen = {1280, 1024};
        EXPECT_EQ(SwitchToSmallestFittingMode(Graphics(), row.width, row.height, &screen),
                  row.found);
        uint32_t width = row.found ? row.expectedWidth : 1280;
        uint32_t height = row.found ? row.expectedHeight : 1024;
        EXPECT_EQ(Screen().width(), width);
        EXPECT_EQ(screen.width, width);
        EXPECT_EQ(screen.height, height);
    }
}

} // namespace
