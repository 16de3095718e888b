// The text screen as a grid of cells, in the form `bootsim --screen=attr` prints it and the
// golden screens of the tests keep it: for each row its characters, then a row of foreground
// colours and a row of background colours, one hex digit per cell. Reading it back and comparing
// two grids cell by cell, characters and attributes, with a difference a person can read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ScreenGrid {
    // One string per row, and one attribute per cell (foreground in the low nibble, background
    // in bits 4 to 6).
    std::vector<std::u16string> rows;
    std::vector<std::vector<uint8_t>> attributes;
};

// The rows in UTF-8, each followed by its colour rows when `withAttributes`.
std::string FormatScreenGrid(const ScreenGrid& grid, bool withAttributes);

// Null with a message when the text is not rows of three lines whose colour rows are hex digits
// of one length. A character row shorter than its colours (an editor took its trailing blanks)
// is filled up with blanks.
std::optional<ScreenGrid> ParseScreenGrid(const std::string& text, std::string* message);

// Empty when the grids are alike; otherwise the differing rows with both texts and their cells.
std::string CompareScreenGrids(const ScreenGrid& expected, const ScreenGrid& actual);

} // namespace sim
