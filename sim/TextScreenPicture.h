// A picture of the text screen as the board's graphics console would show it: every cell of the
// console's grid 8 x 19 pixels (a wide glyph takes its cell and the next), drawn with the glyph
// the HII database gives for it (the board's font, with the font packages it registered) in the
// 16 colours of the console's attributes.
#pragma once

#include "efi/framework/Hii.h"
#include "sim/ScreenGrid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {
class TextConsole;
}

namespace sim {

// The console colour of an attribute's nibble as 0x00RRGGBB: the PC text palette.
uint32_t ConsoleColour(uint8_t nibble);

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    // 0x00RRGGBB, row by row from the top.
    std::vector<uint32_t> pixels;
};

// Every cell of the console's grid, the second cell of a wide glyph as character 0.
ScreenGrid ConsoleGrid(const host::TextConsole& console);

// A grid whose rows are of one length; a cell of character 0 is the second half of the wide
// glyph before it. A grid read back from its text form has no such cells, so its glyphs are
// drawn narrow.
Picture DrawTextScreen(const ScreenGrid& grid, EFI_HII_PROTOCOL* hii);

// False when the file cannot be written.
bool SavePicturePng(const Picture& picture, const std::string& path);

} // namespace sim
