#include "ui/controls/OrderedListControl.h"

#include "boot/ValueCache.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "forms/FormStrings.h"
#include "ui/ListPopup.h"
#include "ui/controls/ReferenceControl.h"

namespace {

OptionControl* AsOption(UiObject* object) {
    return reinterpret_cast<OptionControl*>(object);
}

UINT16 QuestionOffset(const Control* control) {
    return IfrOpWord(control, offsetof(EFI_IFR_ORDERED_LIST, QuestionId));
}
UINT8 QuestionWidth(const Control* control) {
    return IfrOpByte(control, offsetof(EFI_IFR_ORDERED_LIST, MaxEntries));
}

// The stored array is read and written as long as the larger of the option count and the IFR
// width, so that neither a position without a stored byte nor a byte without an option is read
// past the buffer.
UINTN OrderBytes(const OptionControl* self) {
    UINTN width = QuestionWidth(&self->control);
    return width > self->count ? width : self->count;
}

// Position i shows the option whose value is stored byte i. A byte that names no option, or
// names one a position before it already shows, leaves the order unusable.
bool MatchStoredOrder(OptionControl* self, const OptionItem* options, const UINT8* stored) {
    for (UINT16 i = 0; i < self->count; i++) {
        UINT16 found = self->count;
        for (UINT16 j = 0; j < self->count && found == self->count; j++) {
            found = options[j].value == stored[i] ? j : found;
        }
        if (found == self->count) {
            return false;
        }
        for (UINT16 k = 0; k < i; k++) {
            if (self->items[k].value == options[found].value) {
                return false;
            }
        }
        self->items[i] = options[found];
    }
    return true;
}

// Follows the stored array; an unusable one is replaced by the IFR order, in the cache too.
void UpdateOrder(OptionControl* self) {
    Control* control = &self->control;
    UINTN size = OrderBytes(self);
    UINT8* stored = static_cast<UINT8*>(AllocateZeroedBuffer(size + 1));
    OptionItem* options = static_cast<OptionItem*>(
        AllocateZeroedBuffer((UINTN{self->count} + 1) * sizeof(OptionItem)));
    if (stored != nullptr && options != nullptr && self->count != 0 &&
        !EFI_ERROR(GetQuestionValue(control->record.variable, QuestionOffset(control),
                                    QuestionWidth(control), stored))) {
        OptionChoices choices = ReadOptionChoices(&control->record, nullptr);
        if (choices.count == self->count) {
            (void)ReadOptionChoices(&control->record, options);
            if (!MatchStoredOrder(self, options, stored)) {
                for (UINT16 j = 0; j < self->count; j++) {
                    self->items[j] = options[j];
                    stored[j] = static_cast<UINT8>(options[j].value);
                }
                (void)SetQuestionValue(control->record.variable, QuestionOffset(control),
                                       QuestionWidth(control), stored);
            }
        }
    }
    FreeAndClear(&stored);
    FreeAndClear(&options);
}

// "[text]", the text cut to avail - 4 cells and ended by "..." when it is wider than avail - 2.
void DrawEntry(const OptionControl* self, UINT16 index, UINT8 attribute) {
    const Control* control = &self->control;
    CHAR16* text = GetFormString(self->optionHandle, self->items[index].token);
    UINTN length = text != nullptr ? StrLength(text) : 0;
    CHAR16* value = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 6) * sizeof(CHAR16)));
    if (value != nullptr) {
        UINTN start = UINTN{control->column} + self->valueOffset;
        UINTN avail = control->width > start ? control->width - start : 0;
        UINTN kept = length;
        bool cut = text != nullptr && MeasureText(text) / GLYPH_BYTES_PER_CELL + 2 > avail;
        if (cut) {
            kept = avail >= 4 ? CharsThatFit(text, avail - 4) : 0;
        }
        value[0] = u'[';
        CopyBytes(value + 1, text, kept * sizeof(CHAR16));
        StrAppend(value, cut ? ELLIPSIS : u"");
        StrAppend(value, u"]");
        PutString(start, UINTN{control->row} + index, value, attribute);
    }
    FreeAndClear(&value);
    FreeAndClear(&text);
}

void WriteOrder(OptionControl* self) {
    UiObject* object = &self->control.object;
    UINT8* order = static_cast<UINT8*>(AllocateZeroedBuffer(OrderBytes(self) + 1));
    if (order == nullptr) {
        return;
    }
    for (UINT16 i = 0; i < self->count; i++) {
        order[i] = static_cast<UINT8>(self->items[i].value);
    }
    if (HasNotifyRecord(object)) {
        auto* record = reinterpret_cast<NotifyValueRecord*>(object->notifyRecord);
        record->variable = self->control.record.variable;
        record->offset = QuestionOffset(&self->control);
        record->width = QuestionWidth(&self->control);
        record->value = order;
    }
    if (object->notify != nullptr) {
        object->notify(object->notifyContext, object, object->notifyRecord);
    }
    FreeAndClear(&order);
}

void CopyTokensToList(OptionControl* self) {
    ListPopup* list = self->list;
    for (UINT16 i = 0; i < list->count && i < self->count; i++) {
        list->tokens[i] = self->items[i].token;
    }
}

// Exchanges the entry being moved with its neighbour above (up) or below; with the list open the
// list follows, its selection with the entry.
EFI_STATUS MoveEntry(OptionControl* self, bool up) {
    UINT16 at = self->selected;
    if (self->count == 0 || at >= self->count || (up && at == 0) ||
        (!up && at + 1 >= self->count)) {
        return EFI_NOT_FOUND;
    }
    UINT16 other = up ? at - 1 : at + 1;
    OptionItem moved = self->items[at];
    self->items[at] = self->items[other];
    self->items[other] = moved;
    if (self->list != nullptr) {
        CopyTokensToList(self);
        self->list->selection = other;
        UiObject* list = &self->list->popup.control.object;
        (void)list->table->Draw(list);
    }
    return EFI_SUCCESS;
}

void EFIAPI OrderedListNotify(void* context, UiObject*, NotifyRecord* record) {
    OptionControl* self = static_cast<OptionControl*>(context);
    self->listFinished = 1;
    if (record != nullptr) {
        self->selected = *reinterpret_cast<const UINT16*>(record);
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
    self->list = reinterpret_cast<ListPopup*>(list);
    Control* box = &self->list->popup.control;
    if (box->width > ScreenColumns - 5) {
        box->width = static_cast<UINT16>(ScreenColumns - 5);
    }
    CopyTokensToList(self);
    self->list->selection = self->selected;
    (void)list->table->SetNotify(list, self, OrderedListNotify, nullptr);
    (void)list->table->Draw(list);
}

void CloseList(OptionControl* self) {
    UiObject* list = &self->list->popup.control.object;
    (void)list->table->Destroy(list, TRUE);
    self->list = nullptr;
    self->listFinished = 0;
    self->control.editing = 0;
    self->selected = 0;
    WriteOrder(self);
}

EFI_STATUS EFIAPI Draw(UiObject* object) {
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
    UpdateOrder(self);
    OptionControlDrawPrompt(self, promptFg);
    UINT8 attribute = control->focused ? (self->valueFocusBg | self->valueFocusFg)
                                       : (control->background | valueFg);
    for (UINT16 i = 0; i < self->count; i++) {
        DrawEntry(self, i, attribute);
    }
    UINTN rows = self->count != 0 ? self->count : 1;
    FlushScreenRows(control->row, control->row + rows - 1);
    return result;
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    OptionControl* self = AsOption(object);
    if (event->kind != EVENT_KEY || !self->control.focused) {
        return EFI_UNSUPPORTED;
    }
    UINT8 keyClass = ClassifyKeyHook(event->key);
    EFI_STATUS result = EFI_UNSUPPORTED;
    if (self->list != nullptr) {
        UiObject* list = &self->list->popup.control.object;
        result = list->table->HandleEvent(list, event);
        self->selected = self->list->selection;
        if (self->listFinished) {
            CloseList(self);
        }
    } else if (keyClass == KEY_ENTER) {
        OpenList(self);
        result = EFI_SUCCESS;
    }
    if (keyClass == KEY_PLUS) {
        if (!EFI_ERROR(MoveEntry(self, true)) && self->selected > 0) {
            self->selected--;
        }
        result = EFI_SUCCESS;
    } else if (keyClass == KEY_MINUS) {
        if (!EFI_ERROR(MoveEntry(self, false)) && self->selected + 1 < self->count) {
            self->selected++;
        }
        result = EFI_SUCCESS;
    }
    return result;
}

EFI_STATUS EFIAPI GetHeight(OrderedListControl* list, UINT16* height) {
    *height = list->option.count;
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI OrderedListControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(OrderedListControl),
                               &OptionControlTable.control.object, &OrderedListControlTable);
}

constinit const OrderedListControlClass OrderedListControlTable = {
    {{
        {OrderedListControlCreate, OptionControlDestroy, OptionControlInitialize, Draw, HandleEvent,
         UiObjectSetNotify},
        SetFocusByDisplayState,
        ControlSetPosition,
        ControlSetSize,
        ControlSetColors,
    }},
    GetHeight,
};
