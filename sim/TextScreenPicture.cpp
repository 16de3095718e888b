/*
 * Rasterises a console grid into pixels and can store the result as a PNG. ConsoleGrid copies the
 * console's cells, and DrawTextScreen sizes a picture for them and paints cell by cell, asking the
 * HII protocol for each glyph. A wide glyph is known only by the 0 in the cell after it, so that
 * mark must survive from the copy to the drawing. Without a protocol the cells still get their
 * background colours.
 */
#include "sim/TextScreenPicture.h"

#include "platform/host/PngWriter.h"
#include "platform/host/TextConsole.h"

#include <algorithm>
#include <fstream>

namespace sim {

namespace {

// What the console leaves in the second cell of a wide glyph.
constexpr char16_t CONTINUATION_CELL = 0;

bool IsWideAt(const ScreenGrid& grid, size_t column, size_t row) {
    // The bounds test means a glyph in the last column is never wide, which keeps a two-cell
    // drawing inside its row.
    return column + 1 < grid.rows[row].size() && grid.rows[row][column + 1] == CONTINUATION_CELL;
}

// Draws one cell's glyph, over two cells for a wide one; a character without a glyph leaves the
// background.
void DrawCell(const ScreenGrid& grid, EFI_HII_PROTOCOL* hii, size_t column, size_t row,
              Picture* picture) {
    char16_t character = grid.rows[row][column];
    uint8_t attribute = column < grid.attributes[row].size() ? grid.attributes[row][column] : 7;
    uint32_t cells = IsWideAt(grid, column, row) ? 2 : 1;
    uint32_t foreground = ConsoleColour(attribute & 0xF);
    uint32_t background = ConsoleColour((attribute >> 4) & 0x7);
    UINT8* glyph = nullptr;
    UINT16 bitWidth = 0;
    UINT16 index = 0;
    UINT32 width = cells == 2 ? WIDE_CHAR : NARROW_CHAR;
    CHAR16 source[] = {character < 0x20 ? u' ' : character, 0};
    bool drawn =
        hii != nullptr && !EFI_ERROR(hii->GetGlyph(hii, source, &index, &glyph, &bitWidth, &width));
    // A failed lookup gives width 0, so the loop below never reads the glyph pointer, which may
    // still be null.
    uint32_t drawnWidth = std::min<uint32_t>(cells * GLYPH_WIDTH, drawn ? bitWidth : 0);
    for (uint32_t y = 0; y < GLYPH_HEIGHT; y++) {
        // With a picture 640 pixels wide, column 2, row 1 and y = 3 start at (19 + 3) * 640 + 16 =
        // 14096.
        uint32_t* line =
            &picture->pixels[(row * GLYPH_HEIGHT + y) * picture->width + column * GLYPH_WIDTH];
        for (uint32_t x = 0; x < cells * GLYPH_WIDTH; x++) {
            // The bitmap holds one 8-pixel strip after another, 19 bytes each, with the leftmost
            // pixel in the top bit. Pixel x = 10, y = 3 is byte 19 + 3 = 22, mask 0x80 >> 2 =
            // 0x20.
            bool set = x < drawnWidth &&
                       (glyph[(x / GLYPH_WIDTH) * GLYPH_HEIGHT + y] & (0x80 >> (x % 8))) != 0;
            line[x] = set ? foreground : background;
        }
    }
}

} // namespace

uint32_t ConsoleColour(uint8_t nibble) {
    static constexpr uint32_t PALETTE[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    return PALETTE[nibble & 0xF];
}

ScreenGrid ConsoleGrid(const host::TextConsole& console) {
    ScreenGrid grid;
    for (uint32_t row = 0; row < console.rows(); row++) {
        std::u16string text;
        std::vector<uint8_t> attributes;
        for (uint32_t column = 0; column < console.columns(); column++) {
            text.push_back(console.charAt(column, row));
            attributes.push_back(console.attributeAt(column, row));
        }
        grid.rows.push_back(std::move(text));
        grid.attributes.push_back(std::move(attributes));
    }
    return grid;
}

Picture DrawTextScreen(const ScreenGrid& grid, EFI_HII_PROTOCOL* hii) {
    Picture picture;
    // The longest row sets the width; pixels beyond a shorter row keep the initial black.
    size_t columns = 0;
    for (const std::u16string& row : grid.rows) {
        columns = std::max(columns, row.size());
    }
    picture.width = static_cast<uint32_t>(columns * GLYPH_WIDTH);
    picture.height = static_cast<uint32_t>(grid.rows.size() * GLYPH_HEIGHT);
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
    for (size_t row = 0; row < grid.rows.size(); row++) {
        for (size_t column = 0; column < grid.rows[row].size(); column++) {
            // The wide glyph has already painted this cell; drawing it as well would put a blank
            // over the glyph's right half.
            if (grid.rows[row][column] != CONTINUATION_CELL) {
                DrawCell(grid, hii, column, row, &picture);
            }
        }
    }
    return picture;
}

bool SavePicturePng(const Picture& picture, const std::string& path) {
    std::vector<uint8_t> png = host::EncodePng(picture.width, picture.height, picture.pixels);
    // A failed open leaves the stream in a failed state that the write does not clear, so the
    // check at the end reports it too. Opening truncates an existing file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file);
}

} // namespace sim
