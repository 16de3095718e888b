#include "ui/controls/StringControl.h"

#include "boot/ValueCache.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "forms/BrowserActions.h"
#include "forms/FormStrings.h"
#include "forms/PageLayout.h"
#include "ui/InputPopup.h"
#include "ui/controls/ReferenceControl.h"

namespace {

// The widest value area of a question line.
constexpr UINT16 VALUE_AREA_CELLS = 38;

StringControl* AsString(UiObject* object) {
    return reinterpret_cast<StringControl*>(object);
}

UINT16 QuestionOffset(const Control* control) {
    return IfrOpWord(control, offsetof(EFI_IFR_STRING, QuestionId));
}
UINT8 QuestionWidth(const Control* control) {
    return IfrOpByte(control, offsetof(EFI_IFR_STRING, Width));
}

UINTN Cells(const CHAR16* text) {
    return MeasureText(text) / GLYPH_BYTES_PER_CELL;
}

// The first `keep` characters of the text followed by "...", in a new buffer.
CHAR16* CutWithDots(const CHAR16* text, UINTN keep) {
    UINTN size = (keep + sizeof(ELLIPSIS) / sizeof(CHAR16)) * sizeof(CHAR16);
    CHAR16* cut = static_cast<CHAR16*>(AllocateZeroedBuffer(size));
    if (cut != nullptr) {
        CopyBytes(cut, text, keep * sizeof(CHAR16));
        StrAppend(cut, ELLIPSIS);
    }
    return cut;
}

// The stored string as the variable holds it, read into text. The question's bytes may lack a
// terminator (a text that fills them, or damaged bytes): the character after maxChars always
// ends it, so nothing past the buffer is read.
void ReadStoredText(StringControl* self) {
    const Control* control = &self->control;
    UINTN bytes = (self->maxChars + 1U) * sizeof(CHAR16);
    FillBytes(self->text, bytes, 0);
    UINTN width = QuestionWidth(control);
    width = width < bytes ? width : bytes;
    if (width != 0) {
        (void)GetQuestionValue(control->record.variable, QuestionOffset(control), width,
                               self->text);
    }
    self->text[self->maxChars] = 0;
}

void DrawPrompt(const StringControl* self, UINT8 attribute) {
    const Control* control = &self->control;
    CHAR16* prompt =
        GetFormString(control->record.handle, IfrOpWord(control, offsetof(EFI_IFR_STRING, Prompt)));
    if (prompt != nullptr && Cells(prompt) > control->width) {
        CHAR16* cut = CutWithDots(
            prompt, control->width >= 5 ? CharsThatFit(prompt, control->width - 5U) : 0);
        FreeAndClear(&prompt);
        prompt = cut;
    }
    if (prompt != nullptr) {
        PutString(control->column, control->row, prompt, attribute);
    }
    FreeAndClear(&prompt);
}

// The stored text from the value column, cut with "..." when it is wider than the cells left on
// the line; the cells it took.
UINTN DrawValue(StringControl* self, UINT8 attribute) {
    const Control* control = &self->control;
    if (self->text[0] == 0) {
        return 0;
    }
    StrCopy(self->shown, self->text);
    UINTN start = UINTN{control->column} + self->valueOffset;
    UINTN avail = control->width > start ? control->width - start : 0;
    CHAR16* placed = self->shown;
    CHAR16* cut = nullptr;
    if (Cells(self->shown) > avail) {
        if (avail < sizeof(ELLIPSIS) / sizeof(CHAR16) - 1) {
            return 0;
        }
        cut = CutWithDots(self->shown, CharsThatFit(self->shown, avail - 3));
        placed = cut;
    }
    if (placed == nullptr) {
        return 0;
    }
    PutString(start, control->row, placed, attribute);
    UINTN cells = Cells(placed);
    FreeAndClear(&cut);
    return cells;
}

void ClearAfterValue(const StringControl* self, UINTN cells, UINT8 attribute) {
    const Control* control = &self->control;
    const CHAR16 space[] = {u' ', 0};
    for (UINTN column = UINTN{control->column} + self->valueOffset + cells; column < control->width;
         column++) {
        PutString(column, control->row, space, attribute);
    }
}

void NotifyText(StringControl* self) {
    UiObject* object = &self->control.object;
    if (!HasNotifyRecord(object)) {
        return;
    }
    auto* record = reinterpret_cast<NotifyValueRecord*>(object->notifyRecord);
    record->variable = self->control.record.variable;
    record->offset = QuestionOffset(&self->control);
    record->width = QuestionWidth(&self->control);
    record->value = self->text;
    object->notify(object->notifyContext, object, object->notifyRecord);
}

EFI_STATUS EFIAPI StringControlDestroy(UiObject* object, UINT8 freeSelf) {
    StringControl* self = AsString(object);
    (void)ControlDestroy(object, FALSE);
    FreeAndClear(&self->text);
    FreeAndClear(&self->shown);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StringControlInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlInitialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    StringControl* self = AsString(object);
    Control* control = &self->control;
    control->background = ColorSchemeAttribute(7);
    control->foreground = ColorSchemeAttribute(8);
    self->focusBg = ColorSchemeAttribute(5);
    self->focusFg = ColorSchemeAttribute(6);
    self->valueFg = ColorSchemeAttribute(11);
    control->record.helpToken = IfrOpWord(control, offsetof(EFI_IFR_STRING, Help));
    self->valueOffset = ValueColumnOffset;
    self->maxChars = QuestionWidth(control) / sizeof(CHAR16);
    self->visibleChars = self->maxChars < VALUE_AREA_CELLS ? self->maxChars : VALUE_AREA_CELLS;
    FreeAndClear(&self->text);
    FreeAndClear(&self->shown);
    UINTN bytes = (self->maxChars + 1U) * sizeof(CHAR16);
    self->text = static_cast<CHAR16*>(AllocateZeroedBuffer(bytes));
    self->shown = static_cast<CHAR16*>(AllocateZeroedBuffer(bytes));
    return self->text == nullptr || self->shown == nullptr ? EFI_OUT_OF_RESOURCES : status;
}

// While focused the value takes the focus pair and only the spaces after it the value colour.
EFI_STATUS EFIAPI StringControlDraw(UiObject* object) {
    StringControl* self = AsString(object);
    Control* control = &self->control;
    UINT8 valueFg = control->focused ? 0 : self->valueFg;
    EFI_STATUS result = GreyByDisplayState(control, &valueFg);
    if (EFI_ERROR(result)) {
        return result;
    }
    UINT8 plain = valueFg | control->background;
    UINT8 attribute = control->focused ? (self->focusFg | self->focusBg) : plain;
    DrawPrompt(self, attribute);
    ReadStoredText(self);
    ClearAfterValue(self, DrawValue(self, attribute), plain);
    FlushScreenRows(control->row, control->row);
    return result;
}

// Enter asks for the new text; a confirmed one goes to the owner and, for an interactive
// question, to the form set's callback.
EFI_STATUS EFIAPI StringControlHandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind != EVENT_KEY || ClassifyKeyHook(event->key) != KEY_ENTER) {
        return EFI_UNSUPPORTED;
    }
    StringControl* self = AsString(object);
    Control* control = &self->control;
    ReadStoredText(self);
    control->editing = 1;
    EFI_STATUS status =
        AskString(control, IfrOpWord(control, offsetof(EFI_IFR_STRING, Prompt)), &self->text);
    control->editing = 0;
    if (EFI_ERROR(status)) {
        return EFI_SUCCESS;
    }
    NotifyText(self);
    if ((IfrOpByte(control, offsetof(EFI_IFR_STRING, Flags)) & EFI_IFR_FLAG_INTERACTIVE) != 0) {
        (void)InvokeFormCallback(&control->record,
                                 IfrOpWord(control, offsetof(EFI_IFR_STRING, Key)));
    }
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI StringControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(StringControl), &ControlTable.object,
                               &StringControlTable);
}

constinit const StringControlClass StringControlTable = {{
    {StringControlCreate, StringControlDestroy, StringControlInitialize, StringControlDraw,
     StringControlHandleEvent, UiObjectSetNotify},
    SetFocusByDisplayState,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
