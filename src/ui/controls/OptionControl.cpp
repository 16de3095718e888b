#include "ui/controls/OptionControl.h"

#include "boot/BootOptionList.h"
#include "boot/LegacyDevices.h"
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
#include "forms/BrowserActions.h"
#include "forms/Conditions.h"
#include "forms/FormStrings.h"
#include "forms/PageLayout.h"
#include "forms/RuntimeTables.h"
#include "ui/ListPopup.h"
#include "ui/controls/ReferenceControl.h"

namespace {

// A question's value as the control hands it on: the 16-bit choice value zero-extended to the
// IFR width, so that a reader of `width` bytes never reads past it. The IFR width is one byte.
constexpr UINTN VALUE_BUFFER_SIZE = 512;
struct ValueBuffer {
    UINT8 bytes[VALUE_BUFFER_SIZE];
};

constexpr UINT16 EMPTY_SLOT = 0xFFFF;

OptionControl* AsOption(UiObject* object) {
    return reinterpret_cast<OptionControl*>(object);
}

// The question's byte offset in its variable and its width (IFR offsets 2 and 4).
UINT16 QuestionOffset(const Control* control) {
    return IfrOpWord(control, offsetof(EFI_IFR_ONE_OF, QuestionId));
}
UINT8 QuestionWidth(const Control* control) {
    return IfrOpByte(control, offsetof(EFI_IFR_ONE_OF, Width));
}

void PutValue(ValueBuffer* buffer, UINT16 value) {
    FillBytes(buffer->bytes, sizeof(buffer->bytes), 0);
    CopyBytes(buffer->bytes, &value, sizeof(value));
}

void CloseList(OptionControl* self) {
    if (self->list != nullptr) {
        UiObject* list = &self->list->popup.control.object;
        (void)list->table->Destroy(list, TRUE);
        self->list = nullptr;
    }
    self->listFinished = 0;
    self->control.editing = 0;
}

bool SelectValue(OptionControl* self, const ValueBuffer* buffer) {
    UINT16 value = ReadLittleEndian16(buffer->bytes);
    for (UINT16 i = 0; i < self->count; i++) {
        if (self->items[i].value == value) {
            self->selected = i;
            return true;
        }
    }
    return false;
}

// Follows the stored value; a value that matches no choice is replaced in the cache by the
// default's choice, or by choice 0.
void UpdateSelection(OptionControl* self) {
    const Control* control = &self->control;
    UINTN variable = control->record.variable;
    UINT16 offset = QuestionOffset(control);
    UINT8 width = QuestionWidth(control);
    ValueBuffer buffer{};
    if (EFI_ERROR(GetQuestionValue(variable, offset, width, buffer.bytes)) || self->count == 0) {
        return;
    }
    if (SelectValue(self, &buffer)) {
        return;
    }
    UINTN defaultWidth = control->record.valueWidth;
    if (defaultWidth > sizeof(buffer.bytes)) {
        defaultWidth = sizeof(buffer.bytes);
    }
    if (defaultWidth != 0 &&
        !EFI_ERROR(GetDefaultQuestionValue(variable, offset, defaultWidth, buffer.bytes)) &&
        SelectValue(self, &buffer)) {
        (void)SetQuestionValue(variable, offset, width, buffer.bytes);
        return;
    }
    self->selected = 0;
    PutValue(&buffer, self->items[0].value);
    (void)SetQuestionValue(variable, offset, width, buffer.bytes);
}

// "[text]" in a new buffer, the text ending in "..." when it is wider than avail - 2 cells; the
// cells of the text inside the brackets through *cells.
CHAR16* BracketValue(const CHAR16* text, UINTN avail, UINTN* cells) {
    UINTN length = StrLength(text);
    CHAR16* value = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 6) * sizeof(CHAR16)));
    if (value == nullptr) {
        return nullptr;
    }
    value[0] = u'[';
    UINTN kept = length;
    bool cut = MeasureText(text) / GLYPH_BYTES_PER_CELL + 2 > avail;
    if (cut) {
        kept = avail >= 4 ? CharsThatFit(text, avail - 4) : 0;
    }
    CopyBytes(value + 1, text, kept * sizeof(CHAR16));
    if (cut) {
        StrAppend(value, ELLIPSIS);
    }
    *cells = MeasureText(value + 1) / GLYPH_BYTES_PER_CELL;
    StrAppend(value, u"]");
    return value;
}

void DrawValue(const OptionControl* self, UINT8 valueFg) {
    const Control* control = &self->control;
    CHAR16* text = GetFormString(self->optionHandle, self->items[self->selected].token);
    UINTN start = UINTN{control->column} + self->valueOffset;
    UINTN avail = control->width > start ? control->width - start : 0;
    UINTN cells = 0;
    CHAR16* value = BracketValue(text != nullptr ? text : u"", avail, &cells);
    FreeAndClear(&text);
    if (value == nullptr) {
        return;
    }
    UINT8 attribute = control->focused ? (self->valueFocusBg | self->valueFocusFg)
                                       : (control->background | valueFg);
    PutString(start, control->row, value, attribute);
    FreeAndClear(&value);
    const CHAR16 space[] = {u' ', 0};
    for (UINTN column = start + cells + 2; column < control->width; column++) {
        PutString(column, control->row, space, control->background | valueFg);
    }
}

void NotifyValue(UiObject* object, UINTN offset, const ValueBuffer* value) {
    if (object->notify == nullptr || object->notifyRecord == nullptr) {
        return;
    }
    const Control* control = reinterpret_cast<const Control*>(object);
    auto* record = reinterpret_cast<NotifyValueRecord*>(object->notifyRecord);
    record->variable = control->record.variable;
    record->offset = static_cast<UINT32>(offset);
    record->width = QuestionWidth(control);
    record->value = value->bytes;
    object->notify(object->notifyContext, object, object->notifyRecord);
}

void NotifyChange(OptionControl* self) {
    ValueBuffer value{};
    PutValue(&value, self->items[self->selected].value);
    NotifyValue(&self->control.object, QuestionOffset(&self->control), &value);
    if (self->interactive) {
        (void)InvokeFormCallback(&self->control.record, self->key);
    }
}

// The slots an order entry moves among: the whole boot order, or the current legacy group's
// slots in the legacy order.
struct OrderSlots {
    UINT8* copy;
    UINTN first;
    UINTN count;
    UINTN used;
    UINTN slot;
};

bool FindOrderSlots(const Control* control, OrderSlots* slots) {
    UINTN offset = QuestionOffset(control);
    UINTN size = 0;
    slots->copy = CopyCachedVariable(control->record.variable, &size);
    if (control->record.variable == VARIABLE_NUMBER_BOOT_ORDER) {
        slots->first = 0;
        slots->count = size / 2;
        slots->used = BootOptionCount;
        slots->slot = offset / 2;
    } else {
        if (CurrentLegacyGroup == nullptr) {
            return false;
        }
        slots->first = CurrentLegacyGroup->LegacyOrderOffset + LEGACY_ORDER_SLOTS_OFFSET;
        if (offset < slots->first || slots->first > size) {
            return false;
        }
        slots->count = (size - slots->first) / 2;
        slots->used = CurrentLegacyGroup->LegacyDeviceCount;
        slots->slot = (offset - slots->first) / 2;
    }
    if (slots->used > slots->count) {
        slots->used = slots->count;
    }
    return slots->copy != nullptr && slots->slot < slots->count;
}

// "+" moves the entry towards the front of its order, "-" towards the back: the value notified is
// that of the neighbouring entry, which the order encoding exchanges with this one.
void MoveOrderEntry(OptionControl* self, bool towardsFront) {
    OrderSlots slots{};
    bool found = FindOrderSlots(&self->control, &slots);
    UINT16 value = EMPTY_SLOT;
    if (found) {
        const UINT8* entries = slots.copy + slots.first;
        value = ReadLittleEndian16(entries + 2 * slots.slot);
        if (value != EMPTY_SLOT && towardsFront) {
            value = ReadLittleEndian16(entries + 2 * (slots.slot == 0 ? 0 : slots.slot - 1));
        } else if (value != EMPTY_SLOT && slots.slot + 1 < slots.used &&
                   ReadLittleEndian16(entries + 2 * (slots.slot + 1)) != EMPTY_SLOT) {
            value = ReadLittleEndian16(entries + 2 * (slots.slot + 1));
        }
    }
    FreeAndClear(&slots.copy);
    if (!found) {
        return;
    }
    ValueBuffer buffer{};
    PutValue(&buffer, value);
    NotifyValue(&self->control.object, QuestionOffset(&self->control), &buffer);
}

bool IsOrderQuestion(const Control* control) {
    return control->record.variable == VARIABLE_NUMBER_BOOT_ORDER ||
           control->record.variable == VARIABLE_NUMBER_LEGACY_ORDER;
}

void EFIAPI ListNotify(void* context, UiObject* object, NotifyRecord* record) {
    static_cast<OptionControl*>(context)->listFinished = 1;
    if (record != nullptr) {
        ListAccepted = TRUE;
    }
}

void OpenList(OptionControl* self) {
    UiObject* list = nullptr;
    if (EFI_ERROR(ListPopupCreate(&list))) {
        FreeAndClear(&list);
        return;
    }
    self->control.editing = 1;
    if (EFI_ERROR(list->table->Initialize(list, &self->control.record))) {
        (void)list->table->Destroy(list, TRUE);
        self->control.editing = 0;
        return;
    }
    ListPopup* popup = reinterpret_cast<ListPopup*>(list);
    if (popup->popup.control.width > ScreenColumns - 5) {
        popup->popup.control.width = static_cast<UINT16>(ScreenColumns - 5);
    }
    popup->selection = self->selected;
    (void)list->table->SetNotify(list, self, ListNotify, nullptr);
    self->list = popup;
    (void)list->table->Draw(list);
}

EFI_STATUS PassToList(OptionControl* self, InputEvent* event) {
    UiObject* list = &self->list->popup.control.object;
    EFI_STATUS status = list->table->HandleEvent(list, event);
    if (!self->listFinished) {
        return status;
    }
    if (ListAccepted) {
        if (self->list->selection != self->selected && self->list->selection < self->count) {
            self->selected = self->list->selection;
            NotifyChange(self);
        }
        ListAccepted = FALSE;
    }
    CloseList(self);
    return status;
}

void StepChoice(OptionControl* self, bool forward) {
    if (self->count == 0) {
        return;
    }
    if (forward) {
        self->selected = self->selected + 1 >= self->count ? 0 : self->selected + 1;
    } else {
        self->selected = self->selected == 0 ? self->count - 1 : self->selected - 1;
    }
    NotifyChange(self);
}

// The one-of and ordered-list options, each a 9-byte record after the op, read only inside the
// IFR buffer that holds the op.
OptionChoices ReadListedChoices(IfrSpan span, UINT16 handle, OptionItem* items) {
    OptionChoices choices{0, handle, 0, 0};
    UINTN offset = sizeof(EFI_IFR_ONE_OF);
    while (RangeFits(offset, sizeof(EFI_IFR_ONE_OF_OPTION), span.size) &&
           span.bytes[offset] == EFI_IFR_ONE_OF_OPTION_OP && choices.count < 0xFFFF) {
        const auto* option = reinterpret_cast<const EFI_IFR_ONE_OF_OPTION*>(span.bytes + offset);
        if (items != nullptr) {
            items[choices.count] = {option->Option, option->Value};
        }
        if ((option->Flags & EFI_IFR_FLAG_INTERACTIVE) != 0) {
            choices.interactive = 1;
            choices.key = option->Key;
        }
        choices.count++;
        offset += sizeof(EFI_IFR_ONE_OF_OPTION);
    }
    return choices;
}

} // namespace

void OptionControlDrawPrompt(const OptionControl* self, UINT8 foreground) {
    const Control* control = &self->control;
    UINTN room = PromptRoom(control, self->valueOffset);
    (void)PutControlPrompt(control, self->promptToken, room, control->background | foreground);
}

// The items are released whatever the flag says: a subclass destroys its base part with the
// flag false and must not leak them.
EFI_STATUS EFIAPI OptionControlDestroy(UiObject* object, UINT8 freeSelf) {
    OptionControl* self = AsOption(object);
    (void)ControlTable.object.Destroy(object, FALSE);
    CloseList(self);
    FreeAndClear(&self->items);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OptionControlInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlTable.object.Initialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    OptionControl* self = AsOption(object);
    OptionChoices choices = ReadOptionChoices(&self->control.record, nullptr);
    FreeAndClear(&self->items);
    self->count = 0;
    if (choices.count != 0) {
        self->items = static_cast<OptionItem*>(
            AllocateZeroedBuffer(UINTN{choices.count} * sizeof(OptionItem)));
        if (self->items == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
    }
    choices = ReadOptionChoices(&self->control.record, self->items);
    self->count = choices.count;
    self->optionHandle = choices.optionHandle;
    self->interactive = choices.interactive;
    self->key = choices.key;
    self->promptToken = IfrOpWord(&self->control, offsetof(EFI_IFR_ONE_OF, Prompt));
    self->list = nullptr;
    self->listFinished = 0;
    self->valueOffset = ValueColumnOffset;
    self->control.background = ColorSchemeAttribute(1);
    self->control.foreground = ColorSchemeAttribute(2);
    self->valueFocusBg = ColorSchemeAttribute(5);
    self->valueFocusFg = ColorSchemeAttribute(6);
    self->valueFg = ColorSchemeAttribute(8);
    self->promptFocusFg = ColorSchemeAttribute(10);
    self->promptFg = ColorSchemeAttribute(11);
    return status;
}

EFI_STATUS OptionDrawColors(const OptionControl* self, UINT8* promptFg, UINT8* valueFg) {
    *promptFg = self->control.focused ? self->promptFocusFg : self->promptFg;
    *valueFg = self->valueFg;
    return GreyByDisplayState(&self->control, promptFg, valueFg);
}

EFI_STATUS EFIAPI OptionControlDraw(UiObject* object) {
    OptionControl* self = AsOption(object);
    Control* control = &self->control;
    if (self->list != nullptr) {
        (void)self->list->popup.control.object.table->Draw(&self->list->popup.control.object);
        return EFI_SUCCESS;
    }
    UINT8 promptFg = 0;
    UINT8 valueFg = 0;
    EFI_STATUS result = OptionDrawColors(self, &promptFg, &valueFg);
    if (EFI_ERROR(result)) {
        return result;
    }
    // A question without choices has nothing to show as its value.
    UpdateSelection(self);
    OptionControlDrawPrompt(self, promptFg);
    if (self->count != 0) {
        DrawValue(self, valueFg);
    }
    FlushScreenRows(control->row, control->row);
    return result;
}

EFI_STATUS EFIAPI OptionControlHandleEvent(UiObject* object, InputEvent* event) {
    OptionControl* self = AsOption(object);
    if (event->kind == EVENT_TICK || !self->control.focused) {
        return EFI_UNSUPPORTED;
    }
    if (self->list != nullptr) {
        return PassToList(self, event);
    }
    if (event->kind != EVENT_KEY) {
        return EFI_UNSUPPORTED;
    }
    switch (ClassifyKeyHook(event->key)) {
    case KEY_ENTER:
        OpenList(self);
        return EFI_SUCCESS;
    case KEY_PLUS:
    case KEY_MINUS: {
        bool plus = ClassifyKeyHook(event->key) == KEY_PLUS;
        if (IsOrderQuestion(&self->control)) {
            MoveOrderEntry(self, plus);
        } else {
            StepChoice(self, plus);
        }
        return EFI_SUCCESS;
    }
    default:
        return EFI_UNSUPPORTED;
    }
}

OptionChoices ReadOptionChoices(const ControlRecord* record, OptionItem* items) {
    IfrSpan span = IfrBytesFrom(record->handle, record->ifrOp);
    if (span.size == 0 && record->ifrOp != 0) {
        span = {reinterpret_cast<const UINT8*>(static_cast<UINTN>(record->ifrOp)),
                OWN_RECORD_WINDOW};
    }
    UINT8 opCode = span.size != 0 ? span.bytes[0] : 0;
    if (opCode == EFI_IFR_ONE_OF_OP || opCode == EFI_IFR_ORDERED_LIST_OP) {
        return ReadListedChoices(span, record->handle, items);
    }
    if (opCode != EFI_IFR_CHECKBOX_OP || span.size < sizeof(EFI_IFR_CHECKBOX)) {
        return {0, record->handle, 0, 0};
    }
    const auto* checkBox = reinterpret_cast<const EFI_IFR_CHECKBOX*>(span.bytes);
    OptionChoices choices{2, OWN_STRINGS_HANDLE, 0, 0};
    if (items != nullptr) {
        items[0] = {CHECKBOX_OFF_TOKEN, 0};
        items[1] = {CHECKBOX_ON_TOKEN, 1};
    }
    if ((checkBox->Flags & EFI_IFR_FLAG_INTERACTIVE) != 0) {
        choices.interactive = 1;
        choices.key = checkBox->Key;
    }
    return choices;
}

EFI_STATUS EFIAPI OptionControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(OptionControl), &ControlTable.object,
                               &OptionControlTable);
}

constinit const OptionControlClass OptionControlTable = {{
    {OptionControlCreate, OptionControlDestroy, OptionControlInitialize, OptionControlDraw,
     OptionControlHandleEvent, UiObjectSetNotify},
    SetFocusByDisplayState,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
