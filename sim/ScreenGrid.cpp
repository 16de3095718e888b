#include "sim/ScreenGrid.h"

#include "platform/host/Utf8.h"
#include "sim/Tokens.h"

#include <algorithm>

namespace sim {

namespace {

constexpr char DIGITS[] = "0123456789abcdef";
// A difference lists at most this many cells per row; the row texts show the rest.
constexpr size_t MAX_CELLS_SHOWN = 12;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<uint8_t>> ColourRow(const std::string& line) {
    std::vector<uint8_t> colours;
    for (char digit : line) {
        const char* found = std::find(DIGITS, DIGITS + 16, digit);
        if (found == DIGITS + 16) {
            return std::nullopt;
        }
        colours.push_back(static_cast<uint8_t>(found - DIGITS));
    }
    return colours;
}

// One row of the text: its characters and colours; false with a message when it is not one.
bool ReadRow(const std::vector<std::string>& lines, size_t first, ScreenGrid* grid,
             std::string* message) {
    std::optional<std::u16string> characters = ToUtf16(lines[first]);
    std::optional<std::vector<uint8_t>> foreground = ColourRow(lines[first + 1]);
    std::optional<std::vector<uint8_t>> background = ColourRow(lines[first + 2]);
    std::string where = "row " + std::to_string(first / 3) + ": ";
    if (!characters || !foreground || !background || foreground->size() != background->size()) {
        *message = where + "not UTF-8 characters over two rows of hex colour digits of one length";
        return false;
    }
    if (characters->size() > foreground->size()) {
        *message = where + "more characters than colours";
        return false;
    }
    characters->resize(foreground->size(), u' ');
    std::vector<uint8_t> attributes;
    for (size_t i = 0; i < foreground->size(); i++) {
        attributes.push_back(static_cast<uint8_t>((*foreground)[i] | ((*background)[i] & 7) << 4));
    }
    grid->rows.push_back(std::move(*characters));
    grid->attributes.push_back(std::move(attributes));
    return true;
}

std::string CellText(const ScreenGrid& grid, size_t row, size_t column) {
    if (row >= grid.rows.size() || column >= grid.rows[row].size()) {
        return "none";
    }
    std::string text = "'" + host::Utf16ToUtf8(grid.rows[row].substr(column, 1)) + "' ";
    uint8_t attribute = column < grid.attributes[row].size() ? grid.attributes[row][column] : 0;
    return text + DIGITS[attribute & 0xF] + "/" + DIGITS[(attribute >> 4) & 7];
}

bool CellsEqual(const ScreenGrid& a, const ScreenGrid& b, size_t row, size_t column) {
    return CellText(a, row, column) == CellText(b, row, column);
}

std::string RowDifference(const ScreenGrid& expected, const ScreenGrid& actual, size_t row) {
    size_t width = std::max(row < expected.rows.size() ? expected.rows[row].size() : 0,
                            row < actual.rows.size() ? actual.rows[row].size() : 0);
    std::string cells;
    size_t differing = 0;
    for (size_t column = 0; column < width; column++) {
        if (CellsEqual(expected, actual, row, column)) {
            continue;
        }
        if (++differing <= MAX_CELLS_SHOWN) {
            cells += "  column " + std::to_string(column) + ": " + CellText(expected, row, column) +
                     " -> " + CellText(actual, row, column) + "\n";
        }
    }
    if (differing == 0) {
        return "";
    }
    auto text = [row](const ScreenGrid& grid) {
        return row < grid.rows.size() ? "\"" + host::Utf16ToUtf8(grid.rows[row]) + "\"" : "none";
    };
    std::string more = differing > MAX_CELLS_SHOWN
                           ? "  and " + std::to_string(differing - MAX_CELLS_SHOWN) + " more\n"
                           : "";
    return "row " + std::to_string(row) + ", " + std::to_string(differing) +
           " cell(s) differ (character fg/bg, expected -> actual):\n  expected " + text(expected) +
           "\n  actual   " + text(actual) + "\n" + cells + more;
}

} // namespace

std::string FormatScreenGrid(const ScreenGrid& grid, bool withAttributes) {
    std::string text;
    for (size_t row = 0; row < grid.rows.size(); row++) {
        text += host::Utf16ToUtf8(grid.rows[row]) + "\n";
        if (!withAttributes) {
            continue;
        }
        std::string foreground;
        std::string background;
        for (uint8_t attribute : grid.attributes[row]) {
            foreground.push_back(DIGITS[attribute & 0xF]);
            background.push_back(DIGITS[(attribute >> 4) & 0x7]);
        }
        text += foreground + "\n" + background + "\n";
    }
    return text;
}

std::optional<ScreenGrid> ParseScreenGrid(const std::string& text, std::string* message) {
    std::vector<std::string> lines = SplitLines(text);
    if (lines.size() % 3 != 0) {
        *message = "the grid has " + std::to_string(lines.size()) +
                   " lines, not three per row (characters, foreground, background)";
        return std::nullopt;
    }
    ScreenGrid grid;
    for (size_t first = 0; first < lines.size(); first += 3) {
        if (!ReadRow(lines, first, &grid, message)) {
            return std::nullopt;
        }
    }
    return grid;
}

std::string CompareScreenGrids(const ScreenGrid& expected, const ScreenGrid& actual) {
    std::string difference;
    if (expected.rows.size() != actual.rows.size()) {
        difference = "the screen has " + std::to_string(actual.rows.size()) + " rows, not " +
                     std::to_string(expected.rows.size()) + "\n";
    }
    for (size_t row = 0; row < std::max(expected.rows.size(), actual.rows.size()); row++) {
        difference += RowDifference(expected, actual, row);
    }
    return difference;
}

} // namespace sim
