// The terminal's pictures of the machine's screens: colour depth from the environment, the
// graphics screen in half blocks scaled to fit with its colours averaged, the 256-colour
// fallback, and the text console in rows.
#include "sim/TerminalScreen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalScreenTest, TheColourDepthComesFromTheEnvironment) {
    struct Case {
        const char* colorterm;
        const char* term;
        sim::ColourDepth depth;
    };
    const Case CASES[] = {{"truecolor", "xterm", sim::ColourDepth::TrueColour},
                          {"24bit", nullptr, sim::ColourDepth::TrueColour},
                          {nullptr, "xterm-256color", sim::ColourDepth::Palette256},
                          {"", "screen-256color", sim::ColourDepth::Palette256},
                          {nullptr, "xterm", sim::ColourDepth::Plain},
                          {nullptr, "dumb", sim::ColourDepth::Plain},
                          {nullptr, nullptr, sim::ColourDepth::Plain}};
    for (const Case& row : CASES) {
        SCOPED_TRACE(std::string(row.colorterm ? row.colorterm : "-") + " " +
                     (row.term ? row.term : "-"));
        EXPECT_EQ(sim::DetectColourDepth(row.colorterm, row.term), row.depth);
    }
}

TEST(TerminalScreenTest, ThePaletteFallbackTakesTheNearestEntry) {
    EXPECT_EQ(sim::Palette256(0x000000), 16);
    EXPECT_EQ(sim::Palette256(0xFFFFFF), 231);
    EXPECT_EQ(sim::Palette256(0xFF0000), 196);
    EXPECT_EQ(sim::Palette256(0x0000AA), 19);
    EXPECT_EQ(sim::Palette256(0x808080), 244);
}

TEST(TerminalScreenTest, TheGraphicsScreenShrinksIntoHalfBlocksWithAveragedColours) {
    // 4 x 4: the top half red, the bottom half blue, but the top-left pixel white.
    sim::Picture picture{4, 4, std::vector<uint32_t>(16, 0x0000FF)};
    for (int i = 0; i < 8; i++) {
        picture.pixels[i] = 0xFF0000;
    }
    picture.pixels[0] = 0xFFFFFF;
    const std::string HALF = "\xE2\x96\x80";
    // Two columns and one row: each cell averages 2 x 2 pixels above and 2 x 2 below.
    EXPECT_EQ(sim::GraphicsFrame(picture, 2, 1, sim::ColourDepth::TrueColour,
                                 sim::FrameLayout::Positioned),
              "\x1b[1;1H\x1b[38;2;255;63;63;48;2;0;0;255m" + HALF +
                  "\x1b[38;2;255;0;0;48;2;0;0;255m" + HALF + "\x1b[0m");
    // The aspect is kept: a wide terminal still shows two columns for two rows of pixels.
    EXPECT_EQ(
        sim::GraphicsFrame(picture, 80, 1, sim::ColourDepth::Palette256, sim::FrameLayout::Lines),
        "\x1b[38;5;203;48;5;21m" + HALF + "\x1b[38;5;196;48;5;21m" + HALF + "\x1b[0m");
    EXPECT_EQ(
        sim::GraphicsFrame(picture, 80, 25, sim::ColourDepth::Plain, sim::FrameLayout::Positioned),
        "");
    EXPECT_EQ(sim::GraphicsFrame(sim::Picture{}, 80, 25, sim::ColourDepth::TrueColour,
                                 sim::FrameLayout::Positioned),
              "");
}

TEST(TerminalScreenTest, TheTextConsoleKeepsItsColoursInBothLayouts) {
    sim::ScreenGrid grid{{u"ab", u"c\u0001"}, {{0x1F, 0x1F}, {0x07, 0x70}}};
    EXPECT_EQ(sim::TextFrame(grid, sim::FrameLayout::Positioned),
              "\x1b[1;1H\x1b[0;97;44mab\x1b[2;1H\x1b[0;37;40mc\x1b[0;30;47m \x1b[0m");
    EXPECT_EQ(sim::TextFrame(grid, sim::FrameLayout::Lines),
              "\x1b[0;97;44mab\x1b[0m\n\x1b[0;37;40mc\x1b[0;30;47m \x1b[0m");
}

} // namespace
