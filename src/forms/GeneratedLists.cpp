#include "forms/GeneratedLists.h"

#include "boot/BootOptionList.h"
#include "boot/LegacyOrder.h"
#include "boot/ValueCache.h"
#include "boot/Variables.h"
#include "console/Print.h"
#include "console/Strings.h"
#include "core/LittleEndian.h"
#include "core/Memory.h"
#include "forms/Application.h"
#include "forms/FormCallback.h"
#include "forms/FormStrings.h"
#include "forms/FormatCheck.h"
#include "forms/InternedStrings.h"
#include "forms/ListBuffers.h"
#include "forms/Page.h"
#include "forms/RuntimeTables.h"
#include "ui/Frame.h"

namespace {

// Templates compare question 3 of variable 11 or question 17 of variable 14 when they name no
// variable of their own.
constexpr UINT16 QUESTION_OF_VARIABLE_11 = 3;
constexpr UINT16 QUESTION_OF_VARIABLE_14 = 17;
constexpr UINT32 LIST_VARIABLE_11 = 11;
constexpr UINT32 LIST_VARIABLE_14 = 14;
constexpr UINT32 LINK_TABLE_VARIABLE = 4;
constexpr UINTN EQ_ID_LIST_VALUE_OFFSET = offsetof(EFI_IFR_EQ_ID_LIST, ValueList);
constexpr UINTN EQ_VALUE_OFFSET = offsetof(EFI_IFR_EQ_ID_VAL, Value);
// The callback's data record before a template's expansion: a pointer to the list source first.
constexpr UINTN TEMPLATE_CALLBACK_DATA_SIZE = 24;

bool IsListComparison(UINT8 opCode) {
    return opCode == EFI_IFR_EQ_ID_VAL_OP || opCode == EFI_IFR_EQ_ID_ID_OP ||
           opCode == EFI_IFR_EQ_ID_LIST_OP;
}

UINT32 DerivedListVariable(UINT32 variable, const IfrOp& comparison) {
    if (variable != 0) {
        return variable;
    }
    UINT16 question = IfrWord(comparison, offsetof(EFI_IFR_EQ_ID_VAL, QuestionId));
    return question == QUESTION_OF_VARIABLE_11   ? LIST_VARIABLE_11
           : question == QUESTION_OF_VARIABLE_14 ? LIST_VARIABLE_14
                                                 : 0;
}

ListSourceRecord* ListSourceOf(UINT32 variable) {
    const VariableRecord* record = GetVariableRecord(variable);
    for (UINTN i = 0; record != nullptr && i < ListSourceCount(); i++) {
        ListSourceRecord* source = GetListSourceRecord(i);
        if (CompareBytes(&source->guid, &record->guid, sizeof(EFI_GUID)) == 0) {
            return source;
        }
    }
    return nullptr;
}

// The comparison op of the list shape, or false.
bool FindComparison(IfrSpan condition, IfrOp* comparison) {
    IfrOp op = {};
    UINTN offset = 0;
    if (!ReadIfrOp(condition, 0, &op) ||
        (op.opCode != EFI_IFR_SUPPRESS_IF_OP && op.opCode != EFI_IFR_GRAYOUT_IF_OP)) {
        return false;
    }
    offset += op.length;
    if (ReadIfrOp(condition, offset, &op) &&
        (op.opCode == EFI_IFR_VARSTORE_SELECT_OP || op.opCode == EFI_IFR_VARSTORE_SELECT_PAIR_OP)) {
        offset += op.length;
    }
    if (ReadIfrOp(condition, offset, &op) && op.opCode == EFI_IFR_NOT_OP) {
        offset += op.length;
    }
    if (!ReadIfrOp(condition, offset, &op) || !IsListComparison(op.opCode) ||
        op.length < ListComparedValueOffset(op.bytes) + sizeof(UINT16)) {
        return false;
    }
    *comparison = op;
    return true;
}

UINT32 TemplateListVariable(const ControlRecord* record) {
    IfrOp comparison = {};
    if (!FindComparison(IfrBytesFrom(record->handle, record->condition), &comparison)) {
        return record->conditionVariable;
    }
    return DerivedListVariable(record->conditionVariable, comparison);
}

} // namespace

UINTN ListComparedValueOffset(const UINT8* comparison) {
    return comparison[0] == EFI_IFR_EQ_ID_LIST_OP ? EQ_ID_LIST_VALUE_OFFSET : EQ_VALUE_OFFSET;
}

const UINT8* FindListReference(IfrSpan condition, UINT32 variable, ListSourceRecord** listSource) {
    IfrOp comparison = {};
    if (!FindComparison(condition, &comparison)) {
        return nullptr;
    }
    ListSourceRecord* source = ListSourceOf(DerivedListVariable(variable, comparison));
    if (source == nullptr) {
        return nullptr;
    }
    if (listSource != nullptr) {
        *listSource = source;
    }
    return comparison.bytes;
}

UINT16 ListValueOf(const ControlRecord* record, ListSourceRecord** listSource) {
    if (record == nullptr || record->condition == 0) {
        return LIST_VALUE_NONE;
    }
    IfrSpan condition = IfrBytesFrom(record->handle, record->condition);
    const UINT8* comparison = FindListReference(condition, record->conditionVariable, listSource);
    if (comparison == nullptr) {
        return LIST_VALUE_NONE;
    }
    return ReadLittleEndian16(comparison + ListComparedValueOffset(comparison));
}

Control* AddListControl(Frame* frame, const ControlRecord* record, BOOLEAN* noFocusYet) {
    UINT32 before = frame->count;
    if (EFI_ERROR(FrameTableOf(frame)->AddControl(frame, record)) || frame->count == before) {
        return nullptr;
    }
    UINT32 index = frame->count - 1;
    if (*noFocusYet && FocusControl(frame, index)) {
        frame->focus = static_cast<INT32>(index);
        *noFocusYet = FALSE;
    }
    return frame->controls[index];
}

namespace {

// The 16-bit count at the start of the list variable; one item for a variable marked to show its
// template once.
UINTN ItemCount(UINT32 variable) {
    const VariableRecord* record = GetVariableRecord(variable);
    if (record != nullptr && record->id == TEMPLATE_SINGLE_ID) {
        return 1;
    }
    UINT16 count = 0;
    (void)GetQuestionValue(variable, 0, sizeof(count), &count);
    return count < LIST_ITEM_LIMIT ? count : LIST_ITEM_LIMIT;
}

bool ShowsAllBootItems() {
    UINTN size = 0;
    UINT8* setup = ReadVariable(u"Setup", &SETUP_VARIABLE_GUID, nullptr, &size);
    bool all = setup != nullptr && size > SETUP_SHOW_ALL_BOOT_ITEMS_OFFSET &&
               setup[SETUP_SHOW_ALL_BOOT_ITEMS_OFFSET] != 0;
    FreeAndClear(&setup);
    return all;
}

// The list's owner may update the list before it is read.
void TellListOwner(const ControlRecord* templateRecord, ListSourceRecord* listSource) {
    if ((listSource->flags & LIST_FLAG_NOTIFY_TEMPLATE) == 0) {
        return;
    }
    EFI_FORM_CALLBACK_PROTOCOL* callback =
        FormCallbackOf(FindPackageByHandle(templateRecord->handle));
    if (callback == nullptr) {
        return;
    }
    UINT8 data[TEMPLATE_CALLBACK_DATA_SIZE] = {};
    CopyBytes(data, &listSource, sizeof(listSource));
    (void)callback->Callback(callback, LIST_TEMPLATE_CALLBACK_KEY,
                             reinterpret_cast<EFI_IFR_DATA_ARRAY*>(data), nullptr);
}

// The item's own copy of the template's condition and op, with the item's number compared; false
// when the template has no condition before its op inside one IFR buffer.
bool CopyConditionAndOp(const ControlRecord* templateRecord, ControlRecord* item, UINT16 number) {
    IfrSpan condition = IfrBytesFrom(templateRecord->handle, templateRecord->condition);
    UINT64 op = templateRecord->ifrOp;
    if (op == 0 || condition.size == 0 || op <= templateRecord->condition ||
        op - templateRecord->condition >= condition.size) {
        return false;
    }
    UINTN k = static_cast<UINTN>(op - templateRecord->condition);
    UINTN window =
        condition.size - k < LIST_ITEM_OP_WINDOW ? condition.size - k : LIST_ITEM_OP_WINDOW;
    UINT8* bytes = AllocateListBuffer(k + LIST_ITEM_OP_WINDOW, templateRecord->page);
    if (bytes == nullptr) {
        return false;
    }
    CopyBytes(bytes, condition.bytes, k);
    CopyBytes(bytes + k, condition.bytes + k, window);
    item->condition = reinterpret_cast<UINTN>(bytes);
    item->ifrOp = reinterpret_cast<UINTN>(bytes + k);
    auto* comparison = const_cast<UINT8*>(
        FindListReference(IfrSpan{bytes, k}, templateRecord->conditionVariable, nullptr));
    if (comparison != nullptr) {
        WriteLittleEndian16(comparison + ListComparedValueOffset(comparison), number);
    }
    return true;
}

// The prompt numbered from 1 when it asks for a number; a prompt holding any other conversion
// is shown as it stands.
void NumberPrompt(ControlRecord* item, UINT8* op, UINTN number) {
    CHAR16* prompt =
        GetFormString(item->handle, ReadLittleEndian16(op + offsetof(EFI_IFR_ONE_OF, Prompt)));
    if (prompt == nullptr) {
        return;
    }
    STRING_REF token = INVALID_STRING_TOKEN;
    if (FormatTakesIntegers(prompt, 1)) {
        UINTN characters = 2 * StrLength(prompt) + 20;
        auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(characters * sizeof(CHAR16)));
        if (text != nullptr && PrintToBuffer(text, characters, prompt, number + 1) != 0) {
            token = InternHiiString(item->handle, text);
        }
        FreeAndClear(&text);
    }
    if (token == INVALID_STRING_TOKEN) {
        token = InternHiiString(item->handle, prompt);
    }
    FreeAndClear(&prompt);
    WriteLittleEndian16(op + offsetof(EFI_IFR_ONE_OF, Prompt), token);
}

void FillChoices(ControlRecord* item, const ListSourceRecord* listSource, UINT16 value) {
    auto* op = reinterpret_cast<UINT8*>(static_cast<UINTN>(item->ifrOp));
    NumberPrompt(item, op, value);
    WriteLittleEndian16(op + offsetof(EFI_IFR_ONE_OF, QuestionId), static_cast<UINT16>(2 * value));
    switch (listSource->kind) {
    case LIST_KIND_BOOT_OPTIONS:
        FillBootOptionChoices(item, value);
        return;
    case LIST_KIND_LANGUAGES:
        FillLanguageChoices(item);
        return;
    case LIST_KIND_LEGACY_DEVICES:
        FillLegacyDeviceChoices(item, value);
        return;
    default:
        return;
    }
}

// With setup byte 396 at 0 a boot-option list shows only its legacy groups.
bool ItemShown(const ListSourceRecord* listSource, bool showAll, UINT16 value) {
    if (showAll || listSource->kind != LIST_KIND_BOOT_OPTIONS) {
        return true;
    }
    return IsLegacyGroup(BootOptionAtRow(value, true));
}

void AddItem(Frame* frame, const ControlRecord* item, BOOLEAN* noFocusYet) {
    Control* control = AddListControl(frame, item, noFocusYet);
    if (control != nullptr) {
        FixListItemText(control);
    }
}

} // namespace

void ExpandTemplate(Frame* frame, const ControlRecord* templateRecord, ListSourceRecord* listSource,
                    BOOLEAN* noFocusYet) {
    bool showAll = ShowsAllBootItems();
    TellListOwner(templateRecord, listSource);
    UINT32 variable = TemplateListVariable(templateRecord);
    if (templateRecord->conditionVariable == LINK_TABLE_VARIABLE) {
        ReloadCachedVariable(LINK_TABLE_VARIABLE);
    }
    UINTN count = ItemCount(variable);
    // The item keeps the template's record size, its values zero: they are not copied.
    UINTN size = ControlRecordSize(templateRecord);
    auto* item = static_cast<ControlRecord*>(AllocateZeroedBuffer(size));
    for (UINTN i = 0; item != nullptr && i < count; i++) {
        FillBytes(item, size, 0);
        CopyBytes(item, templateRecord, sizeof(ControlRecord));
        if (!CopyConditionAndOp(templateRecord, item, static_cast<UINT16>(i))) {
            continue;
        }
        UINT16 value = static_cast<UINT16>(i);
        IfrOp op = {};
        if (ReadIfrOp(IfrBytesFrom(item->handle, item->ifrOp), 0, &op) &&
            op.opCode == EFI_IFR_ONE_OF_OP && op.length >= sizeof(EFI_IFR_ONE_OF)) {
            FillChoices(item, listSource, value);
        }
        if (ItemShown(listSource, showAll, value)) {
            AddItem(frame, item, noFocusYet);
        }
    }
    FreeAndClear(&item);
}

namespace {

// Own-strings tokens of the legacy device classes, by BBS device type.
struct DeviceTypeText {
    UINT16 deviceType;
    STRING_REF token;
};
constexpr DeviceTypeText DEVICE_TYPE_TEXTS[] = {
    {1, 0x70}, {2, 0x6E}, {3, 0x6F}, {6, 0x71}, {0x80, 0x37},
};

// The bytes of the reference op a list item shows, when they hold its prompt.
UINT8* ReferenceOp(Control* control) {
    IfrOp op = {};
    IfrSpan bytes = IfrBytesFrom(control->record.handle, control->record.ifrOp);
    if (!ReadIfrOp(bytes, 0, &op) || op.opCode != EFI_IFR_REF_OP ||
        op.length < offsetof(EFI_IFR_REF, Help) + sizeof(UINT16)) {
        return nullptr;
    }
    return const_cast<UINT8*>(op.bytes);
}

const BootOption* LegacyGroupNumber(UINT16 ordinal) {
    UINTN seen = 0;
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        if (IsLegacyGroup(&BootOptions[i]) && seen++ == ordinal) {
            return &BootOptions[i];
        }
    }
    return nullptr;
}

STRING_REF DeviceTypeToken(const BootOption* group) {
    UINT16 deviceType = 0;
    if (!LegacyGroupDeviceType(group, &deviceType)) {
        return 0;
    }
    for (const DeviceTypeText& entry : DEVICE_TYPE_TEXTS) {
        if (entry.deviceType == deviceType) {
            return entry.token;
        }
    }
    return 0;
}

// A group of a device type without a text gets no prompt (0xFFFF).
void FixLegacyGroupText(Control* control, UINT8* op, UINT16 value) {
    const BootOption* group = LegacyGroupNumber(value);
    if (group == nullptr) {
        return;
    }
    STRING_REF token = DeviceTypeToken(group);
    CHAR16* text = token != 0 ? GetFormString(OWN_STRINGS_HANDLE, token) : nullptr;
    STRING_REF prompt =
        text != nullptr ? InternHiiString(control->record.handle, text) : INVALID_STRING_TOKEN;
    FreeAndClear(&text);
    WriteLittleEndian16(op + offsetof(EFI_IFR_REF, Prompt), prompt);
}

// Variable 4 lists links: a 16-bit count, 2 reserved bytes, then (handle, prompt, help) entries.
void FixLinkText(Control* control, UINT8* op, UINT16 value) {
    constexpr UINTN LINKS_OFFSET = 4;
    constexpr UINTN LINK_SIZE = 6;
    UINTN size = 0;
    UINT8* links = ReadTableVariable(LINK_TABLE_VARIABLE, &size);
    UINTN at = LINKS_OFFSET + LINK_SIZE * static_cast<UINTN>(value);
    if (links != nullptr && size >= 2 && value < ReadLittleEndian16(links) &&
        RangeFits(at, LINK_SIZE, size)) {
        WriteLittleEndian16(op + offsetof(EFI_IFR_REF, Prompt), ReadLittleEndian16(links + at + 2));
        control->record.helpToken = ReadLittleEndian16(links + at + 4);
        control->record.handle = ReadLittleEndian16(links + at);
    }
    FreeAndClear(&links);
}

} // namespace

void FixListItemText(Control* control) {
    ListSourceRecord* listSource = nullptr;
    if (control == nullptr || control->record.kind != CONTROL_KIND_REFERENCE) {
        return;
    }
    UINT16 value = ListValueOf(&control->record, &listSource);
    UINT8* op = ReferenceOp(control);
    if (value == LIST_VALUE_NONE || op == nullptr) {
        return;
    }
    switch (listSource->kind) {
    case LIST_KIND_BOOT_OPTIONS:
        WriteLittleEndian16(op + offsetof(EFI_IFR_REF, Prompt),
                            InternHiiString(control->record.handle, BootDeviceRowName(value)));
        return;
    case LIST_KIND_LINK_TABLE:
        FixLinkText(control, op, value);
        return;
    case LIST_KIND_LEGACY_DEVICES:
        FixLegacyGroupText(control, op, value);
        return;
    default:
        return;
    }
}

namespace {

bool HasListReference(const PageRecord* page) {
    for (UINTN c = 0; c < page->controlCount; c++) {
        if (ListValueOf(GetControlRecord(page, c), nullptr) != LIST_VALUE_NONE) {
            return true;
        }
    }
    return false;
}

Frame* ListFrameOf(UINT32 pageIndex) {
    if (TheApplication == nullptr || TheApplication->pages == nullptr ||
        pageIndex >= TheApplication->pageCount || TheApplication->pages[pageIndex] == nullptr) {
        return nullptr;
    }
    return PageFrame(TheApplication->pages[pageIndex], 0);
}

void ClearFrame(Frame* frame) {
    for (UINT32 i = 0; frame->controls != nullptr && i < frame->count; i++) {
        Control* control = frame->controls[i];
        if (control != nullptr) {
            control->object.table->Destroy(&control->object, TRUE);
        }
    }
    FreeAndClear(&frame->controls);
    FreeAndClear(&frame->positions);
    frame->count = 0;
    frame->focus = -1;
    frame->rejected = 0;
    frame->first = 0;
    frame->last = 0;
}

} // namespace

void RebuildPage(UINT32 pageIndex) {
    const PageRecord* page = GetPageRecord(pageIndex);
    Frame* frame = ListFrameOf(pageIndex);
    if (page == nullptr || frame == nullptr || !HasListReference(page)) {
        return;
    }
    ClearFrame(frame);
    // The items of the last build are gone with their controls.
    ReleaseListBuffersOf(pageIndex);
    BOOLEAN noFocusYet = TRUE;
    for (UINTN c = 0; c < page->controlCount; c++) {
        const ControlRecord* record = GetControlRecord(page, c);
        ListSourceRecord* listSource = nullptr;
        if (ListValueOf(record, &listSource) == LIST_VALUE_TEMPLATE) {
            ExpandTemplate(frame, record, listSource, &noFocusYet);
        } else {
            AddItem(frame, record, &noFocusYet);
        }
    }
}

void ReleaseGeneratedLists() {
    ReleaseListBuffers();
}
