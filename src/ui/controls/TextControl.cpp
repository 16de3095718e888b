/*
 * Draws a block of read-only text whose string is looked up again from the control's IFR record at
 * each draw or measurement. SetSize sets the wrap width and builds the row of blanks, so it has to
 * run before a draw can erase old text. Draw then fetches, blanks, wraps, paints and flushes;
 * MeasureLines shares only the fetch and the wrap. Strings live for one call, while blankLine
 * stays with the object until the next SetSize or Destroy.
 */
#include "ui/controls/TextControl.h"

#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "forms/FormStrings.h"

namespace {

constexpr UINT8 SUBTITLE_OPCODE = 0x02;

TextControl* AsText(UiObject* object) {
    return reinterpret_cast<TextControl*>(object);
}

// The caller owns the returned string and frees it. A record without an IFR op gives null, which
// Draw and MeasureLines report as EFI_OUT_OF_RESOURCES.
CHAR16* FetchText(const TextControl* text) {
    const UINT8* op = reinterpret_cast<const UINT8*>(text->control.record.ifrOp);
    if (op == nullptr) {
        return nullptr;
    }
    return GetFormString(text->control.record.handle, TextRecordToken(op));
}

BOOLEAN IsLineEnd(CHAR16 character) {
    return character == 0 || character == u'\n' || character == u'\r';
}

// Paints the wrapped lines (each ended by a line feed or carriage return) on the control's rows;
// returns how many were painted. The lines are cut in place, which the caller's copy allows.
UINT16 PaintLines(TextControl* text, CHAR16* lines, UINT8 attribute) {
    Control* control = &text->control;
    UINT16 painted = 0;
    CHAR16* line = lines;
    // Lines beyond the height are dropped, and a line break at the very end adds no row: "abc\n"
    // paints one.
    while (painted < control->height && *line != 0) {
        CHAR16* end = line;
        while (!IsLineEnd(*end)) {
            end++;
        }
        // Saved before the cut, because the NUL written next hides whether the text ended here or
        // goes on.
        CHAR16 terminator = *end;
        *end = 0;
        PutAlignedString(control->column, control->column + control->width, control->row + painted,
                         text->alignment, line, attribute);
        painted++;
        if (terminator == 0) {
            break;
        }
        line = end + 1;
        if (*line == u'\r' || *line == u'\n') {
            line++;
        }
    }
    return painted;
}

EFI_STATUS EFIAPI TextControlDestroy(UiObject* object, UINT8 freeSelf) {
    FreeAndClear(&AsText(object)->blankLine);
    ControlTable.object.Destroy(object, FALSE);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextControlInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlTable.object.Initialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    TextControl* text = AsText(object);
    text->control.background = ColorSchemeAttribute(1);
    text->control.foreground = 0;
    text->alignment = ALIGN_LEFT;
    return status;
}

EFI_STATUS EFIAPI TextControlDraw(UiObject* object) {
    TextControl* text = AsText(object);
    Control* control = &text->control;
    CHAR16* fetched = FetchText(text);
    if (fetched == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINT8 attribute = control->foreground | control->background;
    // Runs after the fetch, so a failed fetch leaves the rows as they were.
    for (UINT16 i = 0; text->blankLine != nullptr && i < control->height; i++) {
        PutString(control->column, control->row + i, text->blankLine, attribute);
    }
    UINT16 lineCount = 0;
    CHAR16* wrapped = WrapText(fetched, control->width, &lineCount);
    if (wrapped == nullptr) {
        // Without a wrapped copy the fetched string itself is painted. Ownership moves to wrapped
        // and fetched is cleared, so the string is freed once, after painting.
        wrapped = fetched;
        fetched = nullptr;
        lineCount = 1;
    }
    FreeAndClear(&fetched);
    UINT16 painted = PaintLines(text, wrapped, attribute);
    text->linesShown = painted < lineCount ? painted : lineCount;
    // Height 0 has no last row: a control at row 5 would flush rows 5 to 4.
    if (control->height != 0) {
        FlushScreenRows(control->row, control->row + control->height - 1);
    }
    FreeAndClear(&wrapped);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextControlSetSize(Control* control, UINT16 width, UINT16 height) {
    TextControl* text = reinterpret_cast<TextControl*>(control);
    control->width = width;
    control->height = height;
    // The new size stays even if the allocation fails; blankLine is then null and Draw skips the
    // blanking.
    FreeAndClear(&text->blankLine);
    text->blankLine = StrOfSpaces(width);
    return text->blankLine != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI TextControlSetAlignment(TextControl* text, UINT8 alignment) {
    if (alignment > ALIGN_RIGHT) {
        return EFI_INVALID_PARAMETER;
    }
    text->alignment = alignment;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextControlMeasureLines(TextControl* text, UINT16* lineCount) {
    CHAR16* fetched = FetchText(text);
    if (fetched == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    // Counted locally, so *lineCount is untouched on failure. Unlike linesShown, the count is not
    // limited by the control's height.
    UINT16 count = 0;
    CHAR16* wrapped = WrapText(fetched, text->control.width, &count);
    FreeAndClear(&fetched);
    if (wrapped == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    FreeAndClear(&wrapped);
    *lineCount = count;
    return EFI_SUCCESS;
}

} // namespace

UINT16 TextRecordToken(const UINT8* ifrOp) {
    // The token is put together from single bytes, low byte first, so the op needs no alignment:
    // 02 04 34 12 gives 0x1234.
    UINTN offset = ifrOp[0] == SUBTITLE_OPCODE ? 2 : 4;
    return static_cast<UINT16>(ifrOp[offset] | (ifrOp[offset + 1] << 8));
}

EFI_STATUS EFIAPI TextControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(TextControl), &ControlTable.object,
                               &TextControlTable);
}

constinit const TextControlClass TextControlTable = {
    {
        {TextControlCreate, TextControlDestroy, TextControlInitialize, TextControlDraw,
         UnsupportedHandleEvent, UnsupportedSetNotify},
        UnsupportedSetFocus,
        ControlSetPosition,
        TextControlSetSize,
        ControlSetColors,
    },
    TextControlSetAlignment,
    TextControlMeasureLines,
};
