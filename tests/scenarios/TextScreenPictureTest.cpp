// The picture of the text screen: each cell drawn with the HII database's glyph in the
// attribute's colours, a wide glyph over two cells.
#include "sim/TextScreenPicture.h"

#include "core/Globals.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/TextConsole.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The colours of the cell's pixels, `cells` cells wide.
std::set<uint32_t> CellColours(const sim::Picture& picture, uint32_t column, uint32_t row,
                               uint32_t cells = 1) {
    std::set<uint32_t> colours;
    for (uint32_t y = row * GLYPH_HEIGHT; y < (row + 1) * GLYPH_HEIGHT; y++) {
        for (uint32_t x = column * GLYPH_WIDTH; x < (column + cells) * GLYPH_WIDTH; x++) {
            colours.insert(picture.pixels[y * picture.width + x]);
        }
    }
    return colours;
}

bool CellsAlike(const sim::Picture& picture, uint32_t first, uint32_t second) {
    for (uint32_t y = 0; y < GLYPH_HEIGHT; y++) {
        for (uint32_t x = 0; x < GLYPH_WIDTH; x++) {
            if (picture.pixels[y * picture.width + first * GLYPH_WIDTH + x] !=
                picture.pixels[y * picture.width + second * GLYPH_WIDTH + x]) {
                return false;
            }
        }
    }
    return true;
}

TEST(TextScreenPictureTest, CellsTakeTheirGlyphsAndColours) {
    host::Firmware firmware;
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    EFI_HII_PROTOCOL* hii = firmware.framework().installHiiDatabase();
    host::TextConsole& console = firmware.console();
    console.setWideRule([](char16_t character) { return character >= 0x4E00; });
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.protocol();
    out->SetAttribute(out, 0x1E);
    out->OutputString(out, const_cast<CHAR16*>(u"AB \u4E2DA"));
    sim::Picture picture = sim::DrawTextScreen(sim::ConsoleGrid(console), hii);
    ASSERT_EQ(picture.width, console.columns() * GLYPH_WIDTH);
    ASSERT_EQ(picture.height, console.rows() * GLYPH_HEIGHT);
    const uint32_t YELLOW = sim::ConsoleColour(0xE);
    const uint32_t BLUE = sim::ConsoleColour(0x1);
    EXPECT_EQ(CellColours(picture, 0, 0), (std::set<uint32_t>{YELLOW, BLUE}));
    EXPECT_FALSE(CellsAlike(picture, 0, 1));
    EXPECT_EQ(CellColours(picture, 2, 0), std::set<uint32_t>{BLUE});
    // The wide glyph draws into both of its cells, and the next glyph follows them.
    EXPECT_EQ(CellColours(picture, 3, 0), (std::set<uint32_t>{YELLOW, BLUE}));
    EXPECT_EQ(CellColours(picture, 4, 0), (std::set<uint32_t>{YELLOW, BLUE}));
    EXPECT_TRUE(CellsAlike(picture, 0, 5));
    // Untouched cells are the console's default: light grey on black.
    EXPECT_EQ(CellColours(picture, 0, 1), std::set<uint32_t>{sim::ConsoleColour(0)});
}

} // namespace
