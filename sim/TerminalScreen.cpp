/*
 * Builds the strings that paint a console grid or a picture on a terminal; writing them out is
 * left to the caller. Both kinds of frame go row by row, start each row through the same helper
 * for the chosen layout, and end with a colour reset so that later output is not tinted. A picture
 * is first given an output size, then its source pixels are averaged per output pixel, and two
 * stacked output pixels become one half-block character. Nothing is kept between calls and nothing
 * clears the screen, so cells outside a smaller frame stay as they were.
 */
#include "sim/TerminalScreen.h"

#include "platform/host/Utf8.h"
#include "sim/TerminalCodes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// The upper half block: its foreground paints the upper pixel row, its background the lower.
constexpr const char* UPPER_HALF = "\xE2\x96\x80";

uint32_t Channel(uint32_t colour, int shift) {
    return (colour >> shift) & 0xFF;
}

// The mean colour of the source pixels under one output pixel.
uint32_t Average(const Picture& picture, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    // Each channel is summed and divided on its own, so a mean stays within 0 to 255 and the
    // shifted channels cannot run into each other.
    uint64_t sums[3] = {0, 0, 0};
    uint64_t count = 0;
    // The ends x1 and y1 are exclusive, but at least one row and column is read: a picture one
    // pixel high still fills two output rows, and the upper one arrives with y0 = y1 = 0.
    for (uint32_t y = y0; y < std::max(y1, y0 + 1) && y < picture.height; y++) {
        for (uint32_t x = x0; x < std::max(x1, x0 + 1) && x < picture.width; x++) {
            uint32_t pixel = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            sums[0] += Channel(pixel, 16);
            sums[1] += Channel(pixel, 8);
            sums[2] += Channel(pixel, 0);
            count++;
        }
    }
    if (count == 0) {
        return 0;
    }
    return static_cast<uint32_t>(sums[0] / count << 16 | sums[1] / count << 8 | sums[2] / count);
}

// Gives only the SGR parameters, without the escape lead or the closing m, so that a foreground
// and a background can be joined in one sequence.
std::string Colour(uint32_t colour, bool foreground, ColourDepth depth) {
    std::string lead = foreground ? "38;" : "48;";
    if (depth == ColourDepth::TrueColour) {
        return lead + "2;" + std::to_string(Channel(colour, 16)) + ";" +
               std::to_string(Channel(colour, 8)) + ";" + std::to_string(Channel(colour, 0));
    }
    return lead + "5;" + std::to_string(Palette256(colour));
}

int CubeLevel(uint32_t value) {
    // The cube's levels are 0, 95, 135, 175, 215, 255.
    return value < 48 ? 0 : value < 115 ? 1 : static_cast<int>((value - 35) / 40);
}

std::string RowStart(size_t row, FrameLayout layout) {
    if (layout == FrameLayout::Positioned) {
        // Cursor positions count from 1, grid rows from 0.
        return "\x1b[" + std::to_string(row + 1) + ";1H";
    }
    // The reset comes before the newline so that the last cell's background does not spill into
    // the new line.
    return row == 0 ? "" : "\x1b[0m\n";
}

} // namespace

ColourDepth DetectColourDepth(const char* colorterm, const char* term) {
    // COLORTERM is asked first and must match exactly; TERM only has to contain "256", as in
    // "xterm-256color".
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourDepth::TrueColour;
    }
    if (term != nullptr && std::strstr(term, "256") != nullptr) {
        return ColourDepth::Palette256;
    }
    return ColourDepth::Plain;
}

int Palette256(uint32_t colour) {
    uint32_t red = Channel(colour, 16);
    uint32_t green = Channel(colour, 8);
    uint32_t blue = Channel(colour, 0);
    if (red == green && green == blue) {
        // The grey ramp 8, 18, ..., 238 between black (16) and white (231).
        if (red < 4) {
            return 16;
        }
        if (red > 246) {
            return 231;
        }
        // Grey 128 gives 232 + 12 = 244, whose level is 8 + 12 * 10 = 128. From 243 up the
        // quotient is 24, one past the ramp, hence the cap at 23.
        return 232 + static_cast<int>(std::min<uint32_t>((red - 3) / 10, 23));
    }
    return 16 + 36 * CubeLevel(red) + 6 * CubeLevel(green) + CubeLevel(blue);
}

std::string TextFrame(const ScreenGrid& grid, FrameLayout layout) {
    std::string frame;
    for (size_t row = 0; row < grid.rows.size(); row++) {
        frame += RowStart(row, layout);
        // No cell has attribute -1, so the first cell of a row sets its colours again, which the
        // reset in RowStart makes necessary.
        int attribute = -1;
        for (size_t column = 0; column < grid.rows[row].size(); column++) {
            uint8_t cell = column < grid.attributes[row].size() ? grid.attributes[row][column] : 7;
            if (cell != attribute) {
                attribute = cell;
                frame += AnsiAttribute(cell);
            }
            char16_t character = grid.rows[row][column];
            // The second cell of a wide glyph: the terminal's own wide glyph covers it.
            if (character == 0 && column > 0) {
                continue;
            }
            // Control characters become spaces, since the terminal would act on them instead of
            // filling a cell.
            frame += host::Utf16ToUtf8(std::u16string(1, character < 0x20 ? u' ' : character));
        }
    }
    return frame + "\x1b[0m";
}

std::string GraphicsFrame(const Picture& picture, uint32_t columns, uint32_t rows,
                          ColourDepth depth, FrameLayout layout) {
    if (depth == ColourDepth::Plain || picture.width == 0 || picture.height == 0 || columns == 0 ||
        rows == 0) {
        return "";
    }
    // Output pixels: one per column, two per row; the picture shrinks to fit, never grows.
    double scale =
        std::min({1.0, static_cast<double>(columns) / picture.width, 2.0 * rows / picture.height});
    // A 1024 x 768 picture in 80 x 24 cells scales by min(1, 0.078, 0.0625): 64 x 48 output
    // pixels, so 64 columns and 24 rows.
    uint32_t width = std::max<uint32_t>(1, static_cast<uint32_t>(picture.width * scale));
    // The height is rounded down to an even number because a character row always takes two pixel
    // rows.
    uint32_t height = std::max<uint32_t>(2, static_cast<uint32_t>(picture.height * scale) & ~1u);
    std::string frame;
    for (uint32_t row = 0; row < height / 2; row++) {
        frame += RowStart(row, layout);
        for (uint32_t column = 0; column < width; column++) {
            uint32_t x0 = column * picture.width / width;
            uint32_t x1 = (column + 1) * picture.width / width;
            uint32_t cells[2];
            for (uint32_t half = 0; half < 2; half++) {
                uint32_t y0 = (2 * row + half) * picture.height / height;
                uint32_t y1 = (2 * row + half + 1) * picture.height / height;
                cells[half] = Average(picture, x0, x1, y0, y1);
            }
            frame += "\x1b[" + Colour(cells[0], true, depth) + ";" +
                     Colour(cells[1], false, depth) + "m" + UPPER_HALF;
        }
    }
    return frame + "\x1b[0m";
}

} // namespace sim
