/*
 * Simulates a text screen in memory and serves it through a table of protocol functions. Each
 * table function finds its console with From, packs its arguments into a ConsoleCall and hands
 * perform a lambda holding the real work, so filtering, recording and observing happen in one
 * place. Text flows from write through putGlyph and advanceColumn to lineFeed and scrollUp. These
 * share mode_, which holds the cursor and current attribute, and cells_, a row-by-row grid whose
 * size only switchMode changes.
 */
#include "platform/host/TextConsole.h"

#include "platform/host/Utf8.h"

#include <stdexcept>

namespace host {

namespace {

constexpr char16_t CHAR_BACKSPACE = 0x0008;
constexpr char16_t CHAR_LINEFEED = 0x000A;
constexpr char16_t CHAR_CARRIAGE_RETURN = 0x000D;
// Zero can mark the second half of a wide glyph because write stops at the terminating zero and so
// never draws it as a character.
constexpr char16_t CONTINUATION_CELL = 0;

// Only bits 0-6 carry colours; UEFI leaves the others undefined, so a console refuses them.
constexpr UINTN ATTRIBUTE_MASK = 0x7F;

bool IsUsable(const TextMode& mode) {
    return mode.columns != 0 && mode.rows != 0;
}

// Control characters other than the three a console interprets have no glyph.
bool HasGlyph(char16_t character) {
    return character >= 0x20 || character == CHAR_BACKSPACE || character == CHAR_LINEFEED ||
           character == CHAR_CARRIAGE_RETURN;
}

// Lets a call with a null string be recorded with empty text; the table functions still test the
// pointer itself to refuse it.
std::u16string TextOf(const CHAR16* string) {
    return string != nullptr ? string : u"";
}

ConsoleCall CallOf(ConsoleCallKind kind, uint64_t first = 0, uint64_t second = 0,
                   std::u16string text = {}) {
    // The status here is only a starting value, which perform overwrites.
    return ConsoleCall{kind, first, second, std::move(text), EFI_SUCCESS};
}

} // namespace

TextConsole::TextConsole(std::vector<TextMode> modes) : modes_(std::move(modes)) {
    // The constructor and Reset both switch to mode 0 without checking it, so it has to be usable
    // from the start.
    if (modes_.empty() || !IsUsable(modes_[0])) {
        throw std::invalid_argument("a text console needs a usable mode 0");
    }
    interface_.protocol = {Reset,        OutputString, TestString,        QueryMode,    SetMode,
                           SetAttribute, ClearScreen,  SetCursorPosition, EnableCursor, &mode_};
    interface_.owner = this;
    mode_.MaxMode = static_cast<int32_t>(modes_.size());
    // Set before switchMode, which paints the blank screen in this attribute.
    mode_.Attribute = CONSOLE_DEFAULT_ATTRIBUTE;
    mode_.CursorVisible = TRUE;
    switchMode(0);
}

char16_t TextConsole::charAt(uint32_t column, uint32_t row) const {
    return cells_[cellIndex(column, row)].character;
}

uint8_t TextConsole::attributeAt(uint32_t column, uint32_t row) const {
    return cells_[cellIndex(column, row)].attribute;
}

std::u16string TextConsole::rowText(uint32_t row) const {
    std::u16string text;
    for (uint32_t column = 0; column < columns_; column++) {
        char16_t character = charAt(column, row);
        if (character != CONTINUATION_CELL) {
            text += character;
        }
    }
    return text;
}

std::vector<std::string> TextConsole::screenLines() const {
    std::vector<std::string> lines;
    for (uint32_t row = 0; row < rows_; row++) {
        std::string line = Utf16ToUtf8(rowText(row));
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased. For "ab  " it gives 1, and erasing starts at 2.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Takes the place of the current filter, so a second call for another kind ends the failures set
// up by the first.
void TextConsole::failCalls(ConsoleCallKind kind, EFI_STATUS status) {
    setCallFilter([kind, status](const ConsoleCall& call) {
        return call.kind == kind ? status : EFI_SUCCESS;
    });
}

TextConsole& TextConsole::From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
    // The cast holds because protocol is the first member of Interface and shares its address. It
    // needs the pointer protocol() handed out; a copy of the table has no owner behind it.
    return *reinterpret_cast<Interface*>(This)->owner;
}

EFI_STATUS TextConsole::perform(ConsoleCall call, const std::function<EFI_STATUS()>& action) {
    call.status = filter_ ? filter_(call) : EFI_SUCCESS;
    // A warning from the filter also blocks the action, since anything but EFI_SUCCESS counts as a
    // refusal.
    if (call.status == EFI_SUCCESS) {
        call.status = action();
    }
    calls_.push_back(std::move(call));
    if (observer_) {
        observer_(calls_.back());
    }
    // Read back after the observer has run, so an observer must leave this last record in place.
    return calls_.back().status;
}

EFI_STATUS EFIAPI TextConsole::Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                     BOOLEAN ExtendedVerification) {
    TextConsole& console = From(This);
    return console.perform(CallOf(ConsoleCallKind::Reset, ExtendedVerification), [&console] {
        console.mode_.Attribute = CONSOLE_DEFAULT_ATTRIBUTE;
        console.switchMode(0);
        return EFI_SUCCESS;
    });
}

EFI_STATUS EFIAPI TextConsole::OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                            const CHAR16* String) {
    TextConsole& console = From(This);
    ConsoleCall call = CallOf(ConsoleCallKind::OutputString, 0, 0, TextOf(String));
    return console.perform(std::move(call), [&console, String] {
        return String != nullptr ? console.write(String) : EFI_INVALID_PARAMETER;
    });
}

EFI_STATUS EFIAPI TextConsole::TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                          const CHAR16* String) {
    ConsoleCall call = CallOf(ConsoleCallKind::TestString, 0, 0, TextOf(String));
    // The call is passed as a copy because the lambda still reads the text of the local one;
    // moving it would take that text away before the check.
    return From(This).perform(call, [String, &call] {
        if (String == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        for (char16_t character : call.text) {
            if (!HasGlyph(character)) {
                return EFI_UNSUPPORTED;
            }
        }
        return EFI_SUCCESS;
    });
}

EFI_STATUS EFIAPI TextConsole::QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber,
                                         UINTN* Columns, UINTN* Rows) {
    TextConsole& console = From(This);
    return console.perform(CallOf(ConsoleCallKind::QueryMode, ModeNumber), [&] {
        // The mode is tested before the pointers, so an unusable mode with null pointers answers
        // EFI_UNSUPPORTED.
        const TextMode* mode = console.usableMode(ModeNumber);
        if (mode == nullptr) {
            return EFI_UNSUPPORTED;
        }
        if (Columns == nullptr || Rows == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        *Columns = mode->columns;
        *Rows = mode->rows;
        return EFI_SUCCESS;
    });
}

EFI_STATUS EFIAPI TextConsole::SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber) {
    TextConsole& console = From(This);
    return console.perform(CallOf(ConsoleCallKind::SetMode, ModeNumber), [&] {
        if (console.usableMode(ModeNumber) == nullptr) {
            return EFI_UNSUPPORTED;
        }
        console.switchMode(ModeNumber);
        return EFI_SUCCESS;
    });
}

EFI_STATUS EFIAPI TextConsole::SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                            UINTN Attribute) {
    TextConsole& console = From(This);
    return console.perform(CallOf(ConsoleCallKind::SetAttribute, Attribute), [&] {
        if ((Attribute & ~ATTRIBUTE_MASK) != 0) {
            return EFI_UNSUPPORTED;
        }
        // Only later writes, clears and scrolls use the new attribute; cells already drawn keep
        // theirs.
        console.mode_.Attribute = static_cast<int32_t>(Attribute);
        return EFI_SUCCESS;
    });
}

EFI_STATUS EFIAPI TextConsole::ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
    TextConsole& console = From(This);
    return console.perform(CallOf(ConsoleCallKind::ClearScreen), [&console] {
        console.clear();
        return EFI_SUCCESS;
    });
}

EFI_STATUS EFIAPI TextConsole::SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                 UINTN Column, UINTN Row) {
    TextConsole& console = From(This);
    return console.perform(CallOf(ConsoleCallKind::SetCursorPosition, Column, Row), [&] {
        // Compared at full UINTN width before the casts below, so a huge value cannot be cut down
        // to a valid position.
        if (Column >= console.columns_ || Row >= console.rows_) {
            return EFI_UNSUPPORTED;
        }
        console.mode_.CursorColumn = static_cast<int32_t>(Column);
        console.mode_.CursorRow = static_cast<int32_t>(Row);
        return EFI_SUCCESS;
    });
}

EFI_STATUS EFIAPI TextConsole::EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                            BOOLEAN Visible) {
    TextConsole& console = From(This);
    return console.perform(CallOf(ConsoleCallKind::EnableCursor, Visible), [&] {
        console.mode_.CursorVisible = Visible != 0 ? TRUE : FALSE;
        return EFI_SUCCESS;
    });
}

const TextMode* TextConsole::usableMode(UINTN number) const {
    // Both limits are needed because setMaxMode can move MaxMode away from the real count. With
    // three modes and MaxMode 5, mode 3 fails on the vector size; with MaxMode 1, mode 1 is
    // refused although it exists. A negative MaxMode must be caught before the cast makes it huge.
    if (mode_.MaxMode < 0 || number >= static_cast<UINTN>(mode_.MaxMode) ||
        number >= modes_.size() || !IsUsable(modes_[number])) {
        return nullptr;
    }
    return &modes_[number];
}

// Every mode change clears the screen and homes the cursor, as UEFI consoles do.
void TextConsole::switchMode(UINTN number) {
    mode_.Mode = static_cast<int32_t>(number);
    columns_ = modes_[number].columns;
    rows_ = modes_[number].rows;
    // Sizes the grid for clear, which refills however many cells it finds: 80 by 25 gives 2000.
    // The attribute 0 is replaced at once by that call.
    cells_.assign(size_t{columns_} * rows_, Cell{u' ', 0});
    clear();
}

void TextConsole::clear() {
    uint8_t attribute = static_cast<uint8_t>(mode_.Attribute);
    cells_.assign(cells_.size(), Cell{u' ', attribute});
    mode_.CursorColumn = 0;
    mode_.CursorRow = 0;
}

// Writes at the cursor and moves it along the row. Characters without a glyph are skipped and
// reported with the warning UEFI names for them.
EFI_STATUS TextConsole::write(const CHAR16* text) {
    EFI_STATUS status = EFI_SUCCESS;
    for (; *text != 0; text++) {
        char16_t character = *text;
        if (character == CHAR_CARRIAGE_RETURN) {
            mode_.CursorColumn = 0;
        } else if (character == CHAR_LINEFEED) {
            // The column stays, so text after a lone line feed continues below where it stopped; a
            // carriage return is needed to reach column 0.
            lineFeed();
        } else if (character == CHAR_BACKSPACE) {
            // Moves the cursor without erasing, and stops at column 0 instead of climbing to the
            // row above.
            mode_.CursorColumn = mode_.CursorColumn > 0 ? mode_.CursorColumn - 1 : 0;
        } else if (character == CONSOLE_NARROW_MARKER || character == CONSOLE_WIDE_MARKER) {
            // HasGlyph would accept the markers, so they must be caught before they reach
            // putGlyph.
            continue;
        } else if (!HasGlyph(character)) {
            // Writing goes on after an unknown character, and the warning stays until the end of
            // the string.
            status = EFI_WARN_UNKNOWN_GLYPH;
        } else {
            putGlyph(character);
        }
    }
    return status;
}

// A wide glyph takes its cell and the next one; in the last column there is no next one, so
// its second half is lost as on a real screen.
void TextConsole::putGlyph(char16_t character) {
    uint8_t attribute = static_cast<uint8_t>(mode_.Attribute);
    cells_[cellIndex(mode_.CursorColumn, mode_.CursorRow)] = {character, attribute};
    // Decided before advanceColumn moves the cursor. With 80 columns, a wide glyph at column 78
    // also takes 79, while one at 79 gets a single cell. When this is true, the first advance
    // cannot wrap, so both halves share a row.
    bool secondCell = wideRule_ && wideRule_(character) &&
                      static_cast<uint32_t>(mode_.CursorColumn) + 1 < columns_;
    advanceColumn();
    if (secondCell) {
        cells_[cellIndex(mode_.CursorColumn, mode_.CursorRow)] = {CONTINUATION_CELL, attribute};
        advanceColumn();
    }
}

// Writing the last cell of a row moves the cursor to the next row at once, and writing the
// bottom-right cell scrolls the screen; that is why the flush never writes that cell.
void TextConsole::advanceColumn() {
    mode_.CursorColumn++;
    if (static_cast<uint32_t>(mode_.CursorColumn) < columns_) {
        return;
    }
    mode_.CursorColumn = 0;
    lineFeed();
}

void TextConsole::lineFeed() {
    // With 25 rows, row 23 moves on to 24; on row 24 the cursor stays and the contents scroll
    // instead.
    if (static_cast<uint32_t>(mode_.CursorRow) + 1 < rows_) {
        mode_.CursorRow++;
        return;
    }
    scrollUp();
}

// The rows move up by one and the new bottom row is blank in the current attribute.
void TextConsole::scrollUp() {
    // Removing one row in front and adding one behind keeps the cell count equal to columns times
    // rows, which cellIndex relies on.
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    uint8_t attribute = static_cast<uint8_t>(mode_.Attribute);
    cells_.insert(cells_.end(), columns_, Cell{u' ', attribute});
}

size_t TextConsole::cellIndex(uint32_t column, uint32_t row) const {
    // Without the column check, column 80 of row 0 would silently land on the first cell of row 1.
    // In an 80-column mode, column 5 of row 2 is cell 165.
    if (column >= columns_ || row >= rows_) {
        throw std::out_of_range("cell outside the console's mode");
    }
    return size_t{row} * columns_ + column;
}

} // namespace host
