#include "ui/controls/EditField.h"

#include "boot/ValueCache.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/LittleEndian.h"
#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "forms/FormStrings.h"
#include "forms/PageLayout.h"
#include "forms/RuntimeTables.h"
#include "ui/controls/ReferenceControl.h"

namespace {

constexpr UINTN PROMPT_TOKEN_OFFSET = 5;
constexpr UINT16 PASSWORD_MASK = u'*';
constexpr UINT16 SCAN_CODE_MASK = 0xFFFF;

EditField* AsField(UiObject* object) {
    return reinterpret_cast<EditField*>(object);
}

UINTN TextBytes(const EditField* field) {
    return (UINTN{field->maxChars} + 1) * sizeof(CHAR16);
}

// The stored value's bytes as the text; a width wider than the buffer is read only as far as the
// buffer holds, and the text always ends inside it.
void ReadStoredText(EditField* field) {
    UINTN width = EditFieldQuestionWidth(field);
    UINTN room = TextBytes(field) - sizeof(CHAR16);
    if (width > room) {
        width = room;
    }
    if (width != 0) {
        (void)GetQuestionValue(field->control.record.variable, EditFieldQuestionOffset(field),
                               width, field->text);
    }
    field->text[field->maxChars] = 0;
}

void BeginEdit(EditField* field) {
    if (field->control.editing) {
        return;
    }
    CopyBytes(field->savedText, field->text, TextBytes(field));
    field->control.editing = 1;
}

void RestoreEdit(EditField* field) {
    if (!field->control.editing) {
        return;
    }
    CopyBytes(field->text, field->savedText, TextBytes(field));
    field->control.editing = 0;
}

void Redraw(EditField* field) {
    (void)EditFieldDraw(&field->control.object);
}

void NotifyText(EditField* field) {
    UiObject* object = &field->control.object;
    if (!HasNotifyRecord(object)) {
        return;
    }
    auto* record = reinterpret_cast<NotifyValueRecord*>(object->notifyRecord);
    record->variable = field->control.record.variable;
    record->offset = EditFieldQuestionOffset(field);
    record->width = EditFieldQuestionWidth(field);
    record->value = field->text;
    object->notify(object->notifyContext, object, object->notifyRecord);
}

// Only a numeric field takes typed characters; the first one of an edit replaces the old value.
void TypeCharacter(EditField* field, UINT32 key) {
    if ((key & SCAN_CODE_MASK) != 0 || field->control.record.kind != CONTROL_KIND_NUMERIC ||
        field->maxChars == 0) {
        return;
    }
    UINTN length = StrLength(field->text);
    if (field->control.editing && length >= field->maxChars) {
        return;
    }
    if (!field->control.editing) {
        BeginEdit(field);
        FillBytes(field->text, TextBytes(field), 0);
        length = 0;
    }
    field->text[length] = static_cast<CHAR16>(key >> 16);
    field->text[length + 1] = 0;
    Redraw(field);
}

void DrawValue(const EditField* field, UINT8 attribute) {
    const Control* control = &field->control;
    UINTN start = UINTN{control->column} + field->valueOffset;
    CHAR16 shown[EDIT_FIELD_MAX_VISIBLE + 1] = {};
    for (UINTN i = 0; i < field->visibleChars; i++) {
        shown[i] = u' ';
    }
    PutString(start, control->row, shown, attribute);
    // The text is cut at the field's width so that it never runs on into the next field.
    UINTN length = StrLength(field->text);
    UINTN count = length < field->visibleChars ? length : field->visibleChars;
    for (UINTN i = 0; i < count; i++) {
        shown[i] = field->mask != 0 ? field->mask : field->text[i];
    }
    shown[count] = 0;
    PutString(start, control->row, shown, attribute);
}

void DrawPrompt(const EditField* field, UINT8 attribute) {
    const Control* control = &field->control;
    UINTN room = PromptRoom(control, field->valueOffset);
    (void)PutControlPrompt(control, ReadLittleEndian16(IfrOpOf(control) + PROMPT_TOKEN_OFFSET),
                           room, attribute);
}

} // namespace

UINT16 EditFieldQuestionOffset(const EditField* field) {
    return ReadLittleEndian16(IfrOpOf(&field->control) + 2);
}

UINT8 EditFieldQuestionWidth(const EditField* field) {
    return IfrOpOf(&field->control)[4];
}

EFI_STATUS EFIAPI EditFieldDestroy(UiObject* object, UINT8 freeSelf) {
    EditField* field = AsField(object);
    FreeAndClear(&field->text);
    FreeAndClear(&field->savedText);
    (void)ControlTable.object.Destroy(object, FALSE);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

// An op too short to hold the prompt and the question's offset and width is unusable, as a
// record without an op is.
EFI_STATUS EFIAPI EditFieldInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlTable.object.Initialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    EditField* field = AsField(object);
    Control* control = &field->control;
    IfrSpan span = IfrBytesFrom(control->record.handle, control->record.ifrOp);
    if (span.size < EDIT_FIELD_IFR_MINIMUM) {
        return EFI_UNSUPPORTED;
    }
    control->background = ColorSchemeAttribute(1);
    control->foreground = ColorSchemeAttribute(2);
    field->valueFocusFg = ColorSchemeAttribute(6);
    field->promptFocusFg = ColorSchemeAttribute(10);
    field->promptFg = ColorSchemeAttribute(11);
    field->valueEditFg = ColorSchemeAttribute(13);
    field->valueFocusBg = ColorSchemeAttribute(15);
    field->valueOffset = ValueColumnOffset;
    if (field->maxChars == 0) {
        field->maxChars = EditFieldQuestionWidth(field) / 2;
    }
    field->visibleChars =
        field->maxChars < EDIT_FIELD_MAX_VISIBLE ? field->maxChars : EDIT_FIELD_MAX_VISIBLE;
    FreeAndClear(&field->text);
    FreeAndClear(&field->savedText);
    field->text = static_cast<CHAR16*>(AllocateZeroedBuffer(TextBytes(field)));
    field->savedText = static_cast<CHAR16*>(AllocateZeroedBuffer(TextBytes(field)));
    if (field->text == nullptr || field->savedText == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (span.bytes[0] == EFI_IFR_PASSWORD_OP) {
        field->mask = PASSWORD_MASK;
    }
    ReadStoredText(field);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EditFieldDraw(UiObject* object) {
    EditField* field = AsField(object);
    Control* control = &field->control;
    UINT8 promptFg = control->focused ? field->promptFocusFg : field->promptFg;
    UINT8 valueFg = !control->focused  ? promptFg
                    : control->editing ? field->valueEditFg
                                       : field->valueFocusFg;
    UINT8 valueBg = control->focused ? field->valueFocusBg : control->background;
    EFI_STATUS result = GreyByDisplayState(control, &promptFg, &valueFg);
    if (EFI_ERROR(result)) {
        return result;
    }
    DrawPrompt(field, control->background | promptFg);
    DrawValue(field, valueBg | valueFg);
    FlushScreenRows(control->row, control->row);
    return result;
}

EFI_STATUS EditFieldHandleKey(EditField* field, InputEvent* event) {
    BOOLEAN editing = field->control.editing;
    switch (ClassifyKeyHook(event->key)) {
    case KEY_LEFT:
    case KEY_RIGHT:
        return editing ? EFI_SUCCESS : EFI_UNSUPPORTED;
    case KEY_UP:
    case KEY_DOWN:
        if (editing) {
            RestoreEdit(field);
            Redraw(field);
        }
        return EFI_UNSUPPORTED;
    case KEY_ENTER:
        NotifyText(field);
        field->control.editing = 0;
        Redraw(field);
        return EFI_SUCCESS;
    case KEY_BACKSPACE: {
        UINTN length = StrLength(field->text);
        if (length != 0) {
            BeginEdit(field);
            field->text[length - 1] = 0;
            Redraw(field);
        }
        return EFI_UNSUPPORTED;
    }
    case KEY_ESCAPE:
        if (!editing) {
            return EFI_UNSUPPORTED;
        }
        RestoreEdit(field);
        Redraw(field);
        return EFI_SUCCESS;
    default:
        TypeCharacter(field, event->key);
        return EFI_UNSUPPORTED;
    }
}

EFI_STATUS EFIAPI EditFieldHandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind != EVENT_KEY) {
        return EFI_UNSUPPORTED;
    }
    return EditFieldHandleKey(AsField(object), event);
}

// Losing the focus ends an edit and keeps what was typed.
EFI_STATUS EFIAPI EditFieldSetFocus(Control* control, UINT8 take) {
    EFI_STATUS status = SetFocusByDisplayState(control, take);
    if (status == EFI_SUCCESS && take == 0) {
        control->editing = 0;
    }
    return status;
}

EFI_STATUS EFIAPI EditFieldCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(EditField), &ControlTable.object, &EditFieldTable);
}

constinit const EditFieldClass EditFieldTable = {{
    {EditFieldCreate, EditFieldDestroy, EditFieldInitialize, EditFieldDraw, EditFieldHandleEvent,
     UiObjectSetNotify},
    EditFieldSetFocus,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
