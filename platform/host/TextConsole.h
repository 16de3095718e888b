// The host text console: a simple-text-output protocol over a grid of cells (one character and
// one attribute each) that tests read, with real modes, the cursor and scrolling rules of UEFI
// consoles, and a record of every call in order.
#pragma once

#include "efi/SimpleTextOutput.h"
#include "platform/host/ConsoleCall.h"
#include "platform/host/Firmware.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// The two Framework HII markers that switch glyph width inside a string; they take no cell.
constexpr char16_t CONSOLE_NARROW_MARKER = 0xFFF0;
constexpr char16_t CONSOLE_WIDE_MARKER = 0xFFF1;

// Attribute a console starts with and returns to on Reset: light grey on black.
constexpr uint8_t CONSOLE_DEFAULT_ATTRIBUTE = 0x07;

class TextConsole {
public:
    // Modes by number, mode 0 first. A mode of 0 columns or 0 rows is a number the console
    // refuses with EFI_UNSUPPORTED, as consoles do for a mode their display cannot show; mode 0
    // must be usable.
    explicit TextConsole(std::vector<TextMode> modes = {{80, 25}, {80, 50}, {100, 31}});
    TextConsole(const TextConsole&) = delete;
    TextConsole& operator=(const TextConsole&) = delete;

    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol() { return &interface_.protocol; }
    const SIMPLE_TEXT_OUTPUT_MODE& mode() const { return mode_; }

    // The grid of the current mode. Positions outside it throw std::out_of_range.
    uint32_t columns() const { return columns_; }
    uint32_t rows() const { return rows_; }
    char16_t charAt(uint32_t column, uint32_t row) const;
    uint8_t attributeAt(uint32_t column, uint32_t row) const;
    // All cells of a row, except the second cells of wide glyphs.
    std::u16string rowText(uint32_t row) const;
    // Every row in UTF-8 without trailing spaces, for comparisons that print well.
    std::vector<std::string> screenLines() const;

    const std::vector<ConsoleCall>& calls() const { return calls_; }
    std::vector<std::string> callTexts() const { return RenderCalls(calls_); }
    void clearCalls() { calls_.clear(); }

    // Told of every call once it has acted (or was refused), with its status; a host logs the
    // calls as they come.
    using CallObserver = std::function<void(const ConsoleCall& call)>;
    void setCallObserver(CallObserver observer) { observer_ = std::move(observer); }

    // Consulted before every call acts: a result other than EFI_SUCCESS is returned at once and
    // the call changes nothing (it is still recorded, with that status).
    using CallFilter = std::function<EFI_STATUS(const ConsoleCall& call)>;
    void setCallFilter(CallFilter filter) { filter_ = std::move(filter); }
    // Shorthand for a filter that fails every call of one kind.
    void failCalls(ConsoleCallKind kind, EFI_STATUS status);

    // Reports another MaxMode than the number of modes given; numbers without a mode behind
    // them are refused with EFI_UNSUPPORTED.
    void setMaxMode(int32_t maxMode) { mode_.MaxMode = maxMode; }

    // Characters whose glyph takes two cells; by default every glyph takes one.
    using WideRule = std::function<bool(char16_t character)>;
    void setWideRule(WideRule rule) { wideRule_ = std::move(rule); }

private:
    struct Interface {
        EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol;
        TextConsole* owner;
    };

    static TextConsole& From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This);
    static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                   BOOLEAN ExtendedVerification);
    static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                          const CHAR16* String);
    static EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                        const CHAR16* String);
    static EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber,
                                       UINTN* Columns, UINTN* Rows);
    static EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber);
    static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Attribute);
    static EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This);
    static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Column,
                                               UINTN Row);
    static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN Visible);

    // Records the call, asks the filter, and runs `action` only when the filter lets it.
    EFI_STATUS perform(ConsoleCall call, const std::function<EFI_STATUS()>& action);

    const TextMode* usableMode(UINTN number) const;
    void switchMode(UINTN number);
    void clear();
    EFI_STATUS write(const CHAR16* text);
    void putGlyph(char16_t character);
    void advanceColumn();
    void lineFeed();
    void scrollUp();
    size_t cellIndex(uint32_t column, uint32_t row) const;

    struct Cell {
        char16_t character;
        uint8_t attribute;
    };

    Interface interface_;
    SIMPLE_TEXT_OUTPUT_MODE mode_{};
    std::vector<TextMode> modes_;
    uint32_t columns_ = 0;
    uint32_t rows_ = 0;
    std::vector<Cell> cells_;
    std::vector<ConsoleCall> calls_;
    CallFilter filter_;
    CallObserver observer_;
    WideRule wideRule_;
};

} // namespace host
