// What the terminal shows of the machine's screens: the text console as rows of coloured
// characters, and the graphics screen drawn with half-block characters, two pixel rows to a
// character row, scaled down to fit the terminal, in 24-bit colour or, where the terminal has no
// more, the 256-colour palette. A terminal with neither gets a line that says the graphics
// screen is up.
#pragma once

#include "sim/ScreenGrid.h"
#include "sim/TextScreenPicture.h"

#include <cstdint>
#include <string>

namespace sim {

enum class ColourDepth { Plain, Palette256, TrueColour };

// From the terminal's COLORTERM and TERM (either may be null): "truecolor" or "24bit" in
// COLORTERM is 24-bit colour; a TERM naming 256 colours the palette; "dumb", an unknown or
// missing TERM the plain line.
ColourDepth DetectColourDepth(const char* colorterm, const char* term);

// Positioned: each row moves the cursor to its place from the top left (the live screen);
// Lines: rows follow each other on new lines, for a screen left behind in the scrollback.
enum class FrameLayout { Positioned, Lines };

// The rows of the text console, each cell in its attribute's colours.
std::string TextFrame(const ScreenGrid& grid, FrameLayout layout);

// The picture fitted into `columns` x `rows` character cells, its aspect kept; empty for
// ColourDepth::Plain, a picture without pixels, or a terminal without room.
std::string GraphicsFrame(const Picture& picture, uint32_t columns, uint32_t rows,
                          ColourDepth depth, FrameLayout layout);

// The 256-colour palette entry nearest to 0x00RRGGBB: the 6 x 6 x 6 cube or the grey ramp.
int Palette256(uint32_t colour);

} // namespace sim
