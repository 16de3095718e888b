#include "ui/InputPopup.h"

#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "forms/FormStrings.h"
#include "forms/InputSource.h"
#include "ui/controls/ReferenceControl.h"

namespace {

// The fields of a string or password op the pop-up reads (Framework HII 0.92, EFI_IFR_STRING).
constexpr UINTN IFR_QUESTION_OFFSET = offsetof(EFI_IFR_STRING, QuestionId);
constexpr UINTN IFR_WIDTH = offsetof(EFI_IFR_STRING, Width);
constexpr UINTN IFR_PROMPT = offsetof(EFI_IFR_STRING, Prompt);
constexpr UINTN IFR_MAX_SIZE = offsetof(EFI_IFR_STRING, MaxSize);
// Columns the box leaves free on the screen.
constexpr UINTN SCREEN_MARGIN = 10;

InputPopup* AsInput(UiObject* object) {
    return reinterpret_cast<InputPopup*>(object);
}

UINTN TextCells(const CHAR16* text) {
    return text == nullptr ? 0 : MeasureText(text) / GLYPH_BYTES_PER_CELL;
}

// A zero-filled buffer of `length` + 1 characters holding at most `length` of the text's.
CHAR16* BoundedCopy(const CHAR16* text, UINTN length) {
    CHAR16* copy = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
    if (copy != nullptr && text != nullptr) {
        UINTN kept = StrLength(text);
        CopyBytes(copy, text, (kept < length ? kept : length) * sizeof(CHAR16));
    }
    return copy;
}

// A typed text may be a password: its buffers are wiped before they go back to the pool.
void FreeText(CHAR16** text, UINTN length) {
    if (*text != nullptr) {
        FillBytes(*text, (length + 1) * sizeof(CHAR16), 0);
    }
    FreeAndClear(text);
}

void BeginEdit(InputPopup* self) {
    if (!self->popup.control.editing) {
        CopyBytes(self->savedText, self->text, (self->maxLength + 1U) * sizeof(CHAR16));
        self->popup.control.editing = 1;
    }
}

void Report(InputPopup* self, BOOLEAN cancelled) {
    UiObject* object = &self->popup.control.object;
    if (!HasNotifyRecord(object)) {
        return;
    }
    const Control* control = &self->popup.control;
    auto* record = reinterpret_cast<NotifyValueRecord*>(object->notifyRecord);
    record->variable = control->record.variable;
    record->offset = IfrOpWord(control, IFR_QUESTION_OFFSET);
    record->width = IfrOpByte(control, IFR_WIDTH);
    record->value = self->text;
    object->notify(object->notifyContext, object, cancelled ? nullptr : object->notifyRecord);
}

// Masked, only what the boot-time prompt takes: letters and digits. Plain, any printable
// character: a control character would steer the console rather than show.
bool Accepted(const InputPopup* self, CHAR16 character) {
    if (self->masked) {
        return (character >= u'0' && character <= u'9') ||
               (character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z');
    }
    return character >= 0x20 && character != 0x7F;
}

// True when the character changed the text.
bool TypeCharacter(InputPopup* self, CHAR16 character) {
    if (character == 0 || !Accepted(self, character)) {
        return false;
    }
    UINTN length = StrLength(self->text);
    if (length >= self->maxLength) {
        return false;
    }
    BeginEdit(self);
    self->text[length] = character;
    self->text[length + 1] = 0;
    return true;
}

// The lines of the wrapped text inside the box, each character replaced by the mask when there is
// one; the number of lines painted.
UINT16 PaintLines(InputPopup* self, const CHAR16* wrapped) {
    const Control* control = &self->popup.control;
    UINT8 attribute = control->background | control->foreground;
    UINT16 painted = 0;
    CHAR16* line = static_cast<CHAR16*>(AllocateBuffer(StrSizeBytes(wrapped)));
    if (line == nullptr) {
        return 0;
    }
    const CHAR16* next = wrapped;
    for (UINTN i = 1; i + 1 < control->height && *next != 0; i++) {
        UINTN length = 0;
        while (next[length] != 0 && next[length] != u'\n' && next[length] != u'\r') {
            line[length] = self->mask != 0 ? self->mask : next[length];
            length++;
        }
        line[length] = 0;
        PutString(control->column + 1U, control->row + i, line, attribute);
        painted++;
        next += length;
        // Past the line's end, and past one more line break that directly follows it.
        if (*next != 0) {
            next++;
            if (*next == u'\n' || *next == u'\r') {
                next++;
            }
        }
    }
    FreeText(&line, StrLength(wrapped));
    return painted;
}

} // namespace

EFI_STATUS EFIAPI InputPopupCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(InputPopup), &PopupWindowTable.control.object,
                               &InputPopupTable);
}

namespace {

EFI_STATUS EFIAPI InputPopupDestroy(UiObject* object, UINT8 freeSelf) {
    InputPopup* self = AsInput(object);
    (void)PopupWindowDestroy(object, FALSE);
    RestoreScreen(self->savedScreen);
    self->savedScreen = nullptr;
    FreeAndClear(&self->blankLine);
    FreeText(&self->text, self->maxLength);
    FreeText(&self->savedText, self->maxLength);
    FreeAndClear(&self->popup.caption);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InputPopupSetSize(Control* control, UINT16 width, UINT16 height) {
    InputPopup* self = reinterpret_cast<InputPopup*>(control);
    control->width = width;
    control->height = height;
    FreeAndClear(&self->blankLine);
    self->blankLine = StrOfSpaces(width > 2 ? width - 2U : 0);
    return self->blankLine != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// The question's maximum size bounds the text; it never exceeds what the question's width holds,
// so a confirmed text always fits the bytes it is stored in.
EFI_STATUS EFIAPI InputPopupInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = PopupWindowInitialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    InputPopup* self = AsInput(object);
    Control* control = &self->popup.control;
    control->foreground = ColorSchemeAttribute(14);
    control->background = ColorSchemeAttribute(15);
    self->popup.outlined = 1;
    FreeAndClear(&self->popup.caption);
    self->popup.caption = GetFormString(control->record.handle, IfrOpWord(control, IFR_PROMPT));
    UINT16 maxLength = IfrOpByte(control, IFR_MAX_SIZE);
    UINT16 widthChars = IfrOpByte(control, IFR_WIDTH) / sizeof(CHAR16);
    self->maxLength = maxLength < widthChars ? maxLength : widthChars;
    UINTN captionCells = TextCells(self->popup.caption);
    UINTN width = (captionCells > self->maxLength ? captionCells : self->maxLength) + 4;
    UINTN widest = ScreenColumns > SCREEN_MARGIN ? ScreenColumns - SCREEN_MARGIN : width;
    width = width < widest ? width : widest;
    CHAR16* moved = BoundedCopy(self->text, self->maxLength);
    FreeText(&self->text, StrLength(self->text != nullptr ? self->text : u""));
    self->text = moved;
    self->savedText = BoundedCopy(nullptr, self->maxLength);
    self->savedScreen = SaveScreen();
    if (self->text == nullptr || self->savedText == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINT16 height = static_cast<UINT16>(control->height + self->maxLength / width + 3);
    return EFI_ERROR(InputPopupSetSize(control, static_cast<UINT16>(width), height))
               ? EFI_OUT_OF_RESOURCES
               : status;
}

// The box, then the text wrapped inside its border; rows that hold no text stay blank.
EFI_STATUS EFIAPI InputPopupDraw(UiObject* object) {
    InputPopup* self = AsInput(object);
    Control* control = &self->popup.control;
    (void)PopupWindowDraw(object);
    UINT8 attribute = control->background | control->foreground;
    for (UINTN i = 1; i + 2 < control->height && self->blankLine != nullptr; i++) {
        PutString(control->column + 1U, control->row + i, self->blankLine, attribute);
    }
    UINT16 lines = 0;
    UINT16 wrapWidth = control->width > 2 ? static_cast<UINT16>(control->width - 2) : 1;
    CHAR16* wrapped = self->text != nullptr ? WrapText(self->text, wrapWidth, &lines) : nullptr;
    if (wrapped != nullptr) {
        UINT16 painted = PaintLines(self, wrapped);
        self->linesShown = painted < lines ? painted : lines;
        FreeText(&wrapped, StrLength(wrapped));
    }
    FlushScreenRows(control->row, control->row + control->height);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InputPopupHandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind == EVENT_TICK) {
        return EFI_UNSUPPORTED;
    }
    if (event->kind != EVENT_KEY) {
        return EFI_SUCCESS;
    }
    InputPopup* self = AsInput(object);
    Control* control = &self->popup.control;
    switch (ClassifyKeyHook(event->key)) {
    case KEY_ENTER:
        Report(self, FALSE);
        control->editing = 0;
        break;
    case KEY_ESCAPE:
        if (control->editing) {
            CopyBytes(self->text, self->savedText, (self->maxLength + 1U) * sizeof(CHAR16));
        }
        Report(self, TRUE);
        control->editing = 0;
        break;
    case KEY_BACKSPACE:
        if (self->text[0] == 0) {
            return EFI_SUCCESS;
        }
        BeginEdit(self);
        self->text[StrLength(self->text) - 1] = 0;
        break;
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_UP:
    case KEY_DOWN:
        break;
    default:
        if (!TypeCharacter(self, static_cast<CHAR16>(event->key >> 16))) {
            return EFI_SUCCESS;
        }
        break;
    }
    (void)InputPopupDraw(object);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InputPopupSetMasked(InputPopup* popup, UINT8 masked) {
    popup->masked = masked;
    if (masked == 1) {
        popup->mask = INPUT_MASK_CHARACTER;
    }
    return EFI_SUCCESS;
}

// Before Initialize the buffer takes the whole text; Initialize then keeps what the question's
// maximum allows. Afterwards the text is cut to that maximum at once.
EFI_STATUS EFIAPI InputPopupSetText(InputPopup* popup, const CHAR16* text) {
    const CHAR16* given = text != nullptr ? text : u"";
    BOOLEAN initialized = popup->savedText != nullptr;
    UINTN length = StrLength(given);
    if (initialized && length > popup->maxLength) {
        length = popup->maxLength;
    }
    UINTN capacity = initialized ? popup->maxLength : length;
    CHAR16* copy = BoundedCopy(given, capacity);
    if (copy == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (popup->text != nullptr) {
        FreeText(&popup->text, StrLength(popup->text));
    }
    popup->text = copy;
    return EFI_SUCCESS;
}

} // namespace

constinit const InputPopupClass InputPopupTable = {
    {{
        {InputPopupCreate, InputPopupDestroy, InputPopupInitialize, InputPopupDraw,
         InputPopupHandleEvent, UiObjectSetNotify},
        UnconditionalSetFocus,
        ControlSetPosition,
        InputPopupSetSize,
        ControlSetColors,
    }},
    InputPopupSetMasked,
    InputPopupSetText,
};

namespace {

// The answer of the running pop-up, kept by RunInputPopup for the call.
struct InputAnswer {
    UINT8 value;
    BOOLEAN given;
};

// Enter reports the record, Escape a null one.
void EFIAPI OnInputAnswer(void* context, UiObject*, NotifyRecord* record) {
    auto* answer = static_cast<InputAnswer*>(context);
    answer->value = record != nullptr ? INPUT_CONFIRMED : INPUT_CANCELLED;
    answer->given = TRUE;
}

// The 16 bytes of a password op (a string op's 14 and its encoding) as the question's op holds
// them inside its IFR buffer, with the prompt replaced; null when memory is short.
UINT8* PromptedOpCopy(const Control* control, UINT16 promptToken) {
    constexpr UINTN COPY_SIZE = sizeof(EFI_IFR_PASSWORD);
    UINT8* copy = static_cast<UINT8*>(AllocateZeroedBuffer(COPY_SIZE));
    if (copy == nullptr) {
        return nullptr;
    }
    IfrSpan span = IfrOpSpan(control);
    CopyBytes(copy, span.bytes, span.size < COPY_SIZE ? span.size : COPY_SIZE);
    copy[IFR_PROMPT] = static_cast<UINT8>(promptToken);
    copy[IFR_PROMPT + 1] = static_cast<UINT8>(promptToken >> 8);
    return copy;
}

// The confirmed text replaces the caller's, zero-filled to the question's width + 1 characters.
EFI_STATUS TakeAnswer(const InputPopup* popup, UINTN width, CHAR16** text) {
    CHAR16* answer = BoundedCopy(popup->text, width);
    if (answer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (*text != nullptr) {
        FreeText(text, StrLength(*text));
    }
    *text = answer;
    return EFI_SUCCESS;
}

EFI_STATUS AskText(Control* control, UINT16 promptToken, UINT16 handle, UINT8 masked,
                   CHAR16** text) {
    UiObject* object = nullptr;
    UINT8* op = PromptedOpCopy(control, promptToken);
    if (op == nullptr || EFI_ERROR(InputPopupCreate(&object))) {
        FreeAndClear(&op);
        return EFI_OUT_OF_RESOURCES;
    }
    ControlRecord record = {};
    record.handle = handle;
    record.variable = control->record.variable;
    record.flags = CONTROL_FLAG_VALID;
    record.ifrOp = reinterpret_cast<UINTN>(op);
    InputPopup* popup = AsInput(object);
    const InputPopupClass* table = InputPopupTableOf(popup);
    EFI_STATUS status = table->SetText(popup, *text);
    if (!EFI_ERROR(status)) {
        status = object->table->Initialize(object, &record);
    }
    (void)table->SetMasked(popup, masked);
    if (!EFI_ERROR(status)) {
        status = RunInputPopup(popup) == INPUT_CONFIRMED ? TakeAnswer(popup, op[IFR_WIDTH], text)
                                                         : EFI_UNSUPPORTED;
    }
    (void)object->table->Destroy(object, TRUE);
    FreeAndClear(&op);
    return status;
}

} // namespace

UINT8 RunInputPopup(InputPopup* popup) {
    InputSource* source = TheInputSource;
    if (source == nullptr) {
        return INPUT_CANCELLED;
    }
    UiObject* object = &popup->popup.control.object;
    Control* control = &popup->popup.control;
    NotifyValueRecord record = {{NOTIFY_VALUE, sizeof(NotifyValueRecord)}, 0, 0, 0, nullptr};
    InputAnswer answer = {INPUT_CANCELLED, FALSE};
    (void)object->table->SetNotify(object, &answer, OnInputAnswer, &record.header);
    (void)ControlTableOf(control)->SetSize(control, control->width, control->height);
    while (!answer.given) {
        if (source->event.kind != EVENT_NONE) {
            source->table->ConsumeEvent(source);
        }
        (void)object->table->Draw(object);
        if (!EFI_ERROR(source->table->Poll(source)) && source->event.kind != EVENT_NONE) {
            (void)object->table->HandleEvent(object, &source->event);
        }
    }
    // The record lives on this stack frame only.
    (void)object->table->SetNotify(object, nullptr, nullptr, nullptr);
    return answer.value;
}

EFI_STATUS AskString(Control* control, UINT16 promptToken, CHAR16** text) {
    return AskText(control, promptToken, control->record.handle, 0, text);
}

EFI_STATUS AskPassword(Control* control, UINT16 promptToken, CHAR16** text) {
    return AskText(control, promptToken, OWN_STRINGS_HANDLE, 1, text);
}
