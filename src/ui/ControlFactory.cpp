#include "ui/ControlFactory.h"

#include "boot/ValueCache.h"
#include "bootflow/BootState.h"
#include "bootflow/Passwords.h"
#include "core/Memory.h"
#include "forms/Application.h"
#include "forms/SetupData.h"
#include "ui/Frame.h"
#include "ui/controls/ActionControl.h"
#include "ui/controls/DateControl.h"
#include "ui/controls/InfoTextControl.h"
#include "ui/controls/NumericControl.h"
#include "ui/controls/OptionControl.h"
#include "ui/controls/OrderedListControl.h"
#include "ui/controls/PasswordControl.h"
#include "ui/controls/ReferenceControl.h"
#include "ui/controls/StringControl.h"
#include "ui/controls/TabBar.h"
#include "ui/controls/TextControl.h"
#include "ui/controls/TimeControl.h"

NotifyPageRecord GotoFormNotify = {{NOTIFY_GOTO_FORM, sizeof(NotifyPageRecord)}, 0};
NotifyValueRecord ValueNotify = {{NOTIFY_VALUE, sizeof(NotifyValueRecord)}, 0, 0, 0, nullptr};
// Nothing clears the encode flag: every new password that reaches the owner is encoded.
NotifyStringRecord StringNotify = {{{NOTIFY_STRING, sizeof(NotifyStringRecord)}, 0, 0, 0, nullptr},
                                   1};
NotifyPageRecord SelectFormNotify = {{NOTIFY_SELECT_FORM, sizeof(NotifyPageRecord)}, 0};

namespace {

constexpr UINT32 PASSWORD_VARIABLE = 6;

// An action line's result is carried out by the action control itself.
void EFIAPI IgnoreNotify(void*, UiObject*, NotifyRecord*) {}

// A kind without an entry makes no control: a page that holds one shows the rest of its controls.
constinit const ControlKindEntry ControlKinds[] = {
    {CONTROL_KIND_REFERENCE, GotoControlCreate, OnGotoForm, &GotoFormNotify.header},
    {CONTROL_KIND_ACTION, ActionControlCreate, IgnoreNotify, nullptr},
    {CONTROL_KIND_TEXT, InfoTextControlCreate, nullptr, nullptr},
    {CONTROL_KIND_DATE, DateControlCreate, nullptr, nullptr},
    {CONTROL_KIND_TIME, TimeControlCreate, nullptr, nullptr},
    {CONTROL_KIND_ONE_OF, OptionControlCreate, OnValueChanged, &ValueNotify.header},
    {CONTROL_KIND_SUBTITLE, TextControlCreate, nullptr, nullptr},
    {CONTROL_KIND_NUMERIC, NumericControlCreate, OnValueChanged, &ValueNotify.header},
    {CONTROL_KIND_TAB_BAR, FormTabBarCreate, OnSelectForm, &SelectFormNotify.header},
    {CONTROL_KIND_ORDERED_LIST, OrderedListControlCreate, OnValueChanged, &ValueNotify.header},
    {CONTROL_KIND_PASSWORD, PasswordControlCreate, OnStringChanged, &StringNotify.value.header},
    {CONTROL_KIND_STRING, StringControlCreate, OnValueChanged, &ValueNotify.header},
};

UINT16 TextHeight(Frame* frame, Control* control) {
    TextControl* text = reinterpret_cast<TextControl*>(control);
    control->width = frame->layout.width - 2;
    UINT16 lines = 1;
    if (EFI_ERROR(TextControlTableOf(text)->MeasureLines(text, &lines)) || lines == 0) {
        lines = 1;
    }
    return lines;
}

// The rows of an information text (its second text's lines) and of an ordered list (one per
// option); a control takes one row at least.
UINT16 ListedHeight(Control* control, UINT16 kind) {
    UINT16 rows = 1;
    if (kind == CONTROL_KIND_TEXT) {
        InfoTextControl* info = reinterpret_cast<InfoTextControl*>(control);
        (void)InfoTextControlTableOf(info)->MeasureLines(info, &rows);
    } else if (kind == CONTROL_KIND_ORDERED_LIST) {
        OrderedListControl* list = reinterpret_cast<OrderedListControl*>(control);
        (void)OrderedListControlTableOf(list)->GetHeight(list, &rows);
    }
    return rows != 0 ? rows : 1;
}

// The list fits when every control's rows, added up from the first, stay below the frame's
// height; last follows the controls that still fitted.
BOOLEAN ListFits(Frame* frame) {
    UINTN rows = 0;
    BOOLEAN fits = TRUE;
    frame->scrollIndicator = 0;
    for (UINT32 i = 0; i < frame->count; i++) {
        rows += frame->controls[i]->height;
        if (rows >= frame->layout.height) {
            fits = FALSE;
            continue;
        }
        frame->last = i;
    }
    return fits;
}

void RememberPosition(Frame* frame, const Control* control) {
    UINTN entries = frame->count;
    FramePosition* grown = static_cast<FramePosition*>(ReallocateBuffer(
        frame->positions, (entries - 1) * sizeof(FramePosition), entries * sizeof(FramePosition)));
    if (grown == nullptr) {
        return;
    }
    grown[entries - 1] = {control->row, control->column};
    frame->positions = grown;
}

void DiscardNewControl(Frame* frame, UINT32 slot) {
    Control* control = frame->controls[slot];
    if (control != nullptr) {
        control->object.table->Destroy(&control->object, TRUE);
        frame->controls[slot] = nullptr;
    }
}

} // namespace

const ControlKindEntry* FindControlKind(UINT16 kind) {
    for (const ControlKindEntry& entry : ControlKinds) {
        if (entry.kind == kind) {
            return &entry;
        }
    }
    return nullptr;
}

EFI_STATUS EFIAPI FrameAddControl(Frame* frame, const ControlRecord* record) {
    UINT32 n = frame->count;
    Control** grown = static_cast<Control**>(ReallocateBuffer(
        frame->controls, static_cast<UINTN>(n) * sizeof(Control*), (n + 1ULL) * sizeof(Control*)));
    if (grown == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    frame->controls = grown;
    if (record->kind == 0) {
        frame->rejected++;
        return EFI_UNSUPPORTED;
    }
    const ControlKindEntry* entry = FindControlKind(record->kind);
    if (entry == nullptr) {
        return EFI_UNSUPPORTED;
    }
    EFI_STATUS status = entry->create(reinterpret_cast<UiObject**>(&grown[n]));
    if (EFI_ERROR(status)) {
        return status;
    }
    Control* control = grown[n];
    if (entry->notify != nullptr) {
        control->object.table->SetNotify(&control->object, frame, entry->notify, entry->record);
    }
    if (record->kind == CONTROL_KIND_TAB_BAR) {
        FormTabBar* bar = reinterpret_cast<FormTabBar*>(control);
        FormTabBarTableOf(bar)->SetTabWidth(bar, frame->layout.width);
    }
    status = control->object.table->Initialize(&control->object, record);
    if (EFI_ERROR(status)) {
        DiscardNewControl(frame, n);
        return status;
    }
    UINT16 height = record->kind == CONTROL_KIND_SUBTITLE ? TextHeight(frame, control)
                                                          : ListedHeight(control, record->kind);
    const ControlClass* table = ControlTableOf(control);
    table->SetColors(control, frame->layout.foreground, frame->layout.background);
    table->SetSize(control, frame->layout.width - 2, height);
    frame->count = n + 1;
    if (ListFits(frame)) {
        table->SetPosition(control, frame->layout.left + 1, frame->layout.top + n);
        frame->last = frame->count - 1;
    }
    RememberPosition(frame, control);
    return status;
}

void EFIAPI OnGotoForm(void*, UiObject*, NotifyRecord* record) {
    if (record == nullptr || record->kind != NOTIFY_GOTO_FORM || TheApplication == nullptr) {
        return;
    }
    TheApplication->currentPage = reinterpret_cast<NotifyPageRecord*>(record)->page;
    TheApplication->rebuildRequest = 1;
}

void EFIAPI OnSelectForm(void*, UiObject*, NotifyRecord* record) {
    if (record == nullptr || record->kind != NOTIFY_SELECT_FORM || TheApplication == nullptr) {
        return;
    }
    TheApplication->currentPage = reinterpret_cast<NotifyPageRecord*>(record)->page;
    TheApplication->rebuildRequest = 1;
}

void EFIAPI OnValueChanged(void*, UiObject* object, NotifyRecord* record) {
    if (record == nullptr || record->kind != NOTIFY_VALUE) {
        return;
    }
    NotifyValueRecord* value = reinterpret_cast<NotifyValueRecord*>(record);
    if (value->variable >= VariableCount()) {
        return;
    }
    (void)SetQuestionValue(value->variable, value->offset, value->width, value->value);
    Control* control = reinterpret_cast<Control*>(object);
    if (control != nullptr && (control->record.flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
        ResetRequired = TRUE;
    }
}

// The password control keeps the password variable itself; every other new string is stored,
// encoded first when the record asks for it.
void EFIAPI OnStringChanged(void*, UiObject* object, NotifyRecord* record) {
    if (record == nullptr || record->kind != NOTIFY_STRING) {
        return;
    }
    NotifyStringRecord* string = reinterpret_cast<NotifyStringRecord*>(record);
    if (string->value.variable >= VariableCount()) {
        return;
    }
    Control* control = reinterpret_cast<Control*>(object);
    if (control != nullptr && control->record.variable == PASSWORD_VARIABLE) {
        return;
    }
    CHAR16* text = static_cast<CHAR16*>(const_cast<void*>(string->value.value));
    CHAR16* copy = string->encode ? EncodePasswordCopy(text, string->value.width) : nullptr;
    CHAR16* stored = copy != nullptr ? copy : text;
    if (stored != nullptr) {
        (void)SetQuestionValue(string->value.variable, string->value.offset, string->value.width,
                               stored);
    }
    if (copy != text) {
        FreeAndClear(&copy);
    }
}
