#include "ui/controls/NumericControl.h"

#include "boot/ValueCache.h"
#include "console/Print.h"
#include "console/Strings.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/SimpleTextInput.h"
#include "efi/framework/Ifr.h"
#include "forms/BrowserActions.h"
#include "forms/RuntimeTables.h"
#include "ui/controls/ReferenceControl.h"

namespace {

constexpr UINT8 DECIMAL = 10;
constexpr UINT32 LARGEST_ENTRY = 0xFFFFFFFF;
constexpr CHAR16 CARRIAGE_RETURN = 0x000D;

// A question's value as the control hands it on: zero-extended to the IFR width, so that a
// reader of `width` bytes never reads past it (the IFR width is one byte).
struct ValueBuffer {
    UINT8 bytes[256];
};

NumericControl* AsNumeric(UiObject* object) {
    return reinterpret_cast<NumericControl*>(object);
}

const EFI_IFR_NUMERIC* NumericOp(const NumericControl* self) {
    return reinterpret_cast<const EFI_IFR_NUMERIC*>(IfrOpOf(&self->field.control));
}

// The typed digits' value; a number too large for 32 bits stays at the largest one instead of
// wrapping round into the question's range.
UINT32 EntryValue(const CHAR16* text) {
    UINT64 value = 0;
    for (; *text >= u'0' && *text <= u'9'; text++) {
        value = value * DECIMAL + (*text - u'0');
        if (value > LARGEST_ENTRY) {
            return LARGEST_ENTRY;
        }
    }
    return static_cast<UINT32>(value);
}

void WriteNumber(NumericControl* self, UINTN characters, UINT32 value) {
    (void)PrintToBuffer(self->field.text, characters + 1, u"%d", value);
}

bool IsDigitOfBase(CHAR16 character, UINT8 base) {
    if (base == 16 && character >= u'a' && character <= u'f') {
        return true;
    }
    UINT8 decimals = base < DECIMAL ? base : DECIMAL;
    return character >= u'0' && character < u'0' + decimals;
}

void NotifyNumber(NumericControl* self, UINT32 value) {
    UiObject* object = &self->field.control.object;
    const EFI_IFR_NUMERIC* op = NumericOp(self);
    ValueBuffer buffer{};
    CopyBytes(buffer.bytes, &value, sizeof(value));
    if (HasNotifyRecord(object)) {
        auto* record = reinterpret_cast<NotifyValueRecord*>(object->notifyRecord);
        record->variable = self->field.control.record.variable;
        record->offset = op->QuestionId;
        record->width = op->Width;
        record->value = buffer.bytes;
        object->notify(object->notifyContext, object, object->notifyRecord);
    }
    if ((op->Flags & EFI_IFR_FLAG_INTERACTIVE) != 0) {
        (void)InvokeFormCallback(&self->field.control.record, op->Key);
    }
}

// An entry outside the range is put back as Escape would put it back. The Escape stands in the
// event only while the field handles it: an Enter that had no edit to undo goes on as the Enter
// it was, never as an Escape that would leave the page.
EFI_STATUS CommitEntry(NumericControl* self, InputEvent* event) {
    EditField* field = &self->field;
    if (field->text[0] == 0) {
        WriteNumber(self, field->maxChars, self->minimum);
    }
    UINT32 value = EntryValue(field->text);
    if (value < self->minimum || value > self->maximum) {
        UINT32 key = event->key;
        event->key = SCAN_ESC;
        EFI_STATUS status = EditFieldHandleKey(field, event);
        if (status == EFI_UNSUPPORTED) {
            event->key = key;
        }
        return status;
    }
    NotifyNumber(self, value);
    field->control.editing = 0;
    return EFI_SUCCESS;
}

void CommitByEnter(NumericControl* self, const InputEvent* event) {
    InputEvent enter = *event;
    enter.key = static_cast<UINT32>(CARRIAGE_RETURN) << 16;
    (void)CommitEntry(self, &enter);
}

EFI_STATUS EFIAPI Draw(UiObject* object);

EFI_STATUS Step(NumericControl* self, const InputEvent* event, bool up) {
    if (self->step == 0 || self->field.control.editing) {
        return EFI_UNSUPPORTED;
    }
    UINT32 value = EntryValue(self->field.text);
    UINT32 stepped = value;
    if (up && value != self->maximum && value + self->step <= self->maximum) {
        stepped = value + self->step;
    } else if (!up && value != self->minimum && value >= UINT32{self->minimum} + self->step) {
        stepped = value - self->step;
    }
    // With a minimum above the maximum no value can be committed: a step would show one that
    // the range check then refuses.
    if (stepped < self->minimum || stepped > self->maximum) {
        stepped = value;
    }
    WriteNumber(self, self->field.maxChars, stepped);
    (void)Draw(&self->field.control.object);
    if (stepped != value) {
        CommitByEnter(self, event);
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Initialize(UiObject* object, const void* record) {
    NumericControl* self = AsNumeric(object);
    const auto* controlRecord = static_cast<const ControlRecord*>(record);
    IfrSpan span = IfrBytesFrom(controlRecord->handle, controlRecord->ifrOp);
    bool whole = span.size >= sizeof(EFI_IFR_NUMERIC);
    self->field.maxChars = whole ? static_cast<UINT16>(3 * span.bytes[4]) : 0;
    EFI_STATUS status = EditFieldInitialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    if (!whole) {
        return EFI_UNSUPPORTED;
    }
    const EFI_IFR_NUMERIC* op = NumericOp(self);
    self->field.mask = 0;
    self->minimum = op->Minimum;
    self->maximum = op->Maximum;
    self->step = op->Step;
    self->base = DECIMAL;
    self->field.control.record.valueWidth = op->Width;
    UINT32 variable = self->field.control.record.variable;
    ValueBuffer stored{};
    (void)GetQuestionValue(variable, op->QuestionId, op->Width, stored.bytes);
    UINT16 value = 0;
    CopyBytes(&value, stored.bytes, sizeof(value));
    if (value < self->minimum || value > self->maximum) {
        (void)GetDefaultQuestionValue(variable, op->QuestionId, op->Width, stored.bytes);
        CopyBytes(&value, stored.bytes, sizeof(value));
    }
    value = value < self->minimum ? op->Default : value;
    value = value > self->maximum ? self->maximum : value;
    self->value = value;
    WriteNumber(self, self->field.visibleChars, value);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Draw(UiObject* object) {
    NumericControl* self = AsNumeric(object);
    WriteNumber(self, self->field.visibleChars, EntryValue(self->field.text));
    return EditFieldDraw(object);
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind != EVENT_KEY) {
        return EFI_UNSUPPORTED;
    }
    NumericControl* self = AsNumeric(object);
    switch (ClassifyKeyHook(event->key)) {
    case KEY_ENTER:
        return CommitEntry(self, event);
    case KEY_PLUS:
        return Step(self, event, true);
    case KEY_MINUS:
        return Step(self, event, false);
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_UP:
    case KEY_DOWN:
        if (self->field.control.editing) {
            CommitByEnter(self, event);
        }
        return EFI_UNSUPPORTED;
    case KEY_LETTER:
    case KEY_DIGIT:
        if (!IsDigitOfBase(static_cast<CHAR16>(event->key >> 16), self->base)) {
            return EFI_UNSUPPORTED;
        }
        return EditFieldHandleKey(&self->field, event);
    default:
        return EditFieldHandleKey(&self->field, event);
    }
}

} // namespace

EFI_STATUS EFIAPI NumericControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(NumericControl), &EditFieldTable.control.object,
                               &NumericControlTable);
}

constinit const NumericControlClass NumericControlTable = {{{
    {NumericControlCreate, EditFieldDestroy, Initialize, Draw, HandleEvent, UiObjectSetNotify},
    EditFieldSetFocus,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}}};
