#include "console/TextDrawing.h"

#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"

static UINTN TextCells(const CHAR16* text) {
    return MeasureText(text) / GLYPH_BYTES_PER_CELL;
}

static bool IsWidthMarker(CHAR16 character) {
    return character == NARROW_CHAR || character == WIDE_CHAR;
}

// Places `count` characters from the cell on and returns the cell after them. A run whose
// characters all take one cell is asked about once rather than character by character: asking
// for each one was most of a page's drawing.
static UINTN PlaceRun(UINTN cell, const CHAR16* characters, UINTN count) {
    bool narrow = AllNarrow(characters, count);
    for (UINTN i = 0; i < count && cell < SCREEN_CELL_CAPACITY; i++) {
        if (IsWidthMarker(characters[i])) {
            continue;
        }
        LiveScreen->characters[cell] = characters[i];
        cell += !narrow && IsWideChar(characters[i]) ? 2 : 1;
    }
    return cell;
}

void PutString(UINTN column, UINTN row, const CHAR16* string, UINT8 attribute) {
    if (LiveScreen == nullptr || row >= ScreenRows || string == nullptr || string[0] == 0) {
        return;
    }
    UINTN cells = TextCells(string);
    UINTN cell = 0;
    if (cells == 0 || !CheckedAdd(row * ScreenColumns, column, &cell) ||
        cell >= SCREEN_CELL_CAPACITY) {
        return;
    }
    if (attribute != 0) {
        UINTN room = SCREEN_CELL_CAPACITY - cell;
        FillBytes(LiveScreen->attributes + cell, cells < room ? cells : room, attribute);
    }
    while (*string != 0 && cell < SCREEN_CELL_CAPACITY) {
        UINTN count = 0;
        while (count < ALL_NARROW_LARGEST_RUN && string[count] != 0) {
            count++;
        }
        cell = PlaceRun(cell, string, count);
        string += count;
    }
}

void PutStringKeepAttributes(UINTN column, UINTN row, const CHAR16* string) {
    PutString(column, row, string, 0);
}

// Centred text that does not fit is cut in place to the range. A range given the wrong way round
// is taken as empty, so the text is cut to nothing rather than placed from a wrapped column.
static UINTN CentredStart(UINTN left, UINTN right, UINTN cells, CHAR16* string) {
    UINTN span = right > left ? right - left : 0;
    if (cells < span) {
        return left + (right - cells - left) / 2;
    }
    if (span < StrLength(string)) {
        string[span] = 0;
    }
    return left;
}

static UINTN RightStart(UINTN left, UINTN right, UINTN cells) {
    if (cells >= right) {
        return left;
    }
    return right - cells > left ? right - cells : left;
}

void PutAlignedString(UINTN left, UINTN right, UINTN row, UINT8 alignment, CHAR16* string,
                      UINT8 attribute) {
    UINTN cells = TextCells(string);
    if (cells == 0) {
        return;
    }
    UINTN start = left;
    if (alignment == ALIGN_RIGHT) {
        start = RightStart(left, right, cells);
    } else if (alignment == ALIGN_CENTERED) {
        start = CentredStart(left, right, cells, string);
    }
    PutString(start, row, string, attribute);
}

void PutAlignedStringKeepAttributes(UINTN left, UINTN right, UINTN row, UINT8 alignment,
                                    CHAR16* string) {
    PutAlignedString(left, right, row, alignment, string, 0);
}

namespace {

// The wrapped text being built; `capacity` counts code units, the final NUL included.
struct WrapOutput {
    CHAR16* text;
    UINTN capacity;
    UINTN used;
};

// One line taken from the start of a segment: `taken` characters go to the output, `consumed`
// characters (a dropped space or the segment's NUL included) are passed over.
struct WrapLine {
    UINTN taken;
    UINTN consumed;
};

// A copy in which every line feed ends a segment (it becomes a NUL) and carriage returns are gone;
// `length` is set to the code units before the final NUL.
CHAR16* SplitHardLines(const CHAR16* text, UINTN* length) {
    CHAR16* copy = StrClone(text);
    if (copy == nullptr) {
        return nullptr;
    }
    UINTN kept = 0;
    for (UINTN i = 0; copy[i] != 0; i++) {
        if (copy[i] != u'\r') {
            copy[kept++] = copy[i] == u'\n' ? 0 : copy[i];
        }
    }
    copy[kept] = 0;
    *length = kept;
    return copy;
}

// Breaks at the last space among the characters that fit, never at the segment's first
// character; without one, inside the word. A glyph wider than the whole width still gets a line
// of its own, so the walk always moves on. Only as much of the segment is measured as the line
// needs, so that wrapping a long text stays linear in its length.
WrapLine NextLine(const CHAR16* segment, UINTN width) {
    if (TextFitsCells(segment, width)) {
        UINTN length = StrLength(segment);
        return {length, length + 1};
    }
    UINTN fit = CharsThatFit(segment, width);
    if (segment[fit] == 0) {
        return {fit, fit + 1};
    }
    fit = fit > 0 ? fit : 1;
    for (UINTN j = fit - 1; j >= 1; j--) {
        if (segment[j] == u' ') {
            return {j, j + 1};
        }
    }
    return {fit, fit};
}

// The first allocation has room for the text plus ScreenRows breaks inside words; a text that
// needs more grows the output instead of running past it.
bool AppendLine(WrapOutput* output, const CHAR16* characters, UINTN count) {
    UINTN needed = 0;
    if (!CheckedAdd(output->used, count, &needed) || !CheckedAdd(needed, 2, &needed)) {
        return false;
    }
    if (needed > output->capacity) {
        UINTN grown = 0;
        UINTN bytes = 0;
        if (!CheckedAdd(needed, ScreenRows, &grown) ||
            !CheckedMultiply(grown, sizeof(CHAR16), &bytes)) {
            return false;
        }
        CHAR16* text = static_cast<CHAR16*>(
            ReallocateBuffer(output->text, output->capacity * sizeof(CHAR16), bytes));
        if (text == nullptr) {
            return false;
        }
        output->text = text;
        output->capacity = grown;
    }
    CopyBytes(output->text + output->used, characters, count * sizeof(CHAR16));
    output->used += count;
    output->text[output->used++] = u'\n';
    return true;
}

bool StartOutput(WrapOutput* output, UINTN length) {
    UINTN units = 0;
    UINTN bytes = 0;
    if (!CheckedAdd(ScreenRows, length, &units) || !CheckedAdd(units, 1, &units) ||
        !CheckedMultiply(units, sizeof(CHAR16), &bytes)) {
        return false;
    }
    *output = {static_cast<CHAR16*>(AllocateZeroedBuffer(bytes)), units, 0};
    return output->text != nullptr;
}

} // namespace

CHAR16* WrapText(const CHAR16* text, UINT16 width, UINT16* lineCount) {
    if (lineCount != nullptr) {
        *lineCount = 0;
    }
    UINTN length = 0;
    CHAR16* copy = SplitHardLines(text, &length);
    WrapOutput output;
    if (copy == nullptr || !StartOutput(&output, length)) {
        FreeAndClear(&copy);
        return nullptr;
    }
    UINT16 lines = 0;
    for (UINTN position = 0; position < length; lines++) {
        WrapLine line = NextLine(copy + position, width);
        if (!AppendLine(&output, copy + position, line.taken)) {
            FreeAndClear(&output.text);
            break;
        }
        position += line.consumed;
    }
    FreeAndClear(&copy);
    if (output.text == nullptr) {
        return nullptr;
    }
    output.text[output.used] = 0;
    if (lineCount != nullptr) {
        *lineCount = lines;
    }
    return output.text;
}
