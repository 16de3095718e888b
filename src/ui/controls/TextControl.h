// Read-only, word-wrapped, aligned text: a subtitle line, the single control of the header, help,
// key-hint and bottom frames, and the body text of the pop-ups. The text is the token of the
// control's IFR record: at offset 2 of a subtitle op (0x02), else at offset 4 (a text op's text).
#pragma once

#include "ui/UiObject.h"

struct TextControl;

struct TextControlClass {
    ControlClass control;
    // ALIGN_CENTERED, ALIGN_LEFT or ALIGN_RIGHT; EFI_INVALID_PARAMETER above that.
    EFI_STATUS(EFIAPI* SetAlignment)(TextControl* text, UINT8 alignment);
    // The text's line count wrapped at the control's width; EFI_OUT_OF_RESOURCES when the string
    // cannot be fetched.
    EFI_STATUS(EFIAPI* MeasureLines)(TextControl* text, UINT16* lineCount);
};
static_assert(sizeof(TextControlClass) == 96);

struct TextControl {
    Control control;
    UINT8 alignment;
    // Lines the last Draw painted.
    UINT16 linesShown;
    // width spaces, made by SetSize, painted over the control's rows before its text.
    CHAR16* blankLine;
};
static_assert(offsetof(TextControl, alignment) == 112);
static_assert(offsetof(TextControl, linesShown) == 114);
static_assert(offsetof(TextControl, blankLine) == 120);
static_assert(sizeof(TextControl) == 128);

extern const TextControlClass TextControlTable;

EFI_STATUS EFIAPI TextControlCreate(UiObject** object);

inline const TextControlClass* TextControlTableOf(const TextControl* text) {
    return reinterpret_cast<const TextControlClass*>(text->control.object.table);
}

// The 16-bit token a text record names: offset 2 of a subtitle op, offset 4 of any other op.
UINT16 TextRecordToken(const UINT8* ifrOp);
