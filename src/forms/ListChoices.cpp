// The choice lists of generated one-of items: a new op buffer holding the item's one-of op, one
// option per choice (each a copy of the template's first option with its fields set) and the
// end op, which becomes the item's ifrOp.
#include "boot/BootOptionList.h"
#include "boot/LanguageTable.h"
#include "boot/LegacyDevices.h"
#include "core/Globals.h"
#include "core/LittleEndian.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"
#include "forms/GeneratedLists.h"
#include "forms/InternedStrings.h"
#include "forms/ListBuffers.h"
#include "forms/RuntimeTables.h"

namespace {

constexpr UINTN OPTION_SIZE = sizeof(EFI_IFR_ONE_OF_OPTION);
constexpr UINTN END_SIZE = sizeof(EFI_IFR_END_ONE_OF);
// The variables a boot-option item edits and compares.
constexpr UINT32 BOOT_ORDER_COUNT_VARIABLE = 11;
constexpr UINT16 BOOT_ORDER_QUESTION_SHIFT = 3;

// The item's one-of op and the first option after it, as the item's copy holds them.
struct ChoiceSource {
    EFI_IFR_ONE_OF_OPTION option;
    UINT8 op[LIST_ITEM_OP_WINDOW];
    UINTN opSize;
};

bool ReadChoiceSource(const ControlRecord* record, ChoiceSource* source) {
    IfrSpan bytes = IfrBytesFrom(record->handle, record->ifrOp);
    IfrOp op = {};
    IfrOp option = {};
    if (!ReadIfrOp(bytes, 0, &op) || op.opCode != EFI_IFR_ONE_OF_OP ||
        op.length < sizeof(EFI_IFR_ONE_OF)) {
        return false;
    }
    CopyBytes(source->op, op.bytes, op.length);
    source->opSize = op.length;
    source->option = {};
    source->option.Header = EFI_IFR_OP_HEADER{EFI_IFR_ONE_OF_OPTION_OP, OPTION_SIZE};
    if (ReadIfrOp(bytes, op.length, &option) && option.opCode == EFI_IFR_ONE_OF_OPTION_OP &&
        option.length >= OPTION_SIZE) {
        CopyBytes(&source->option, option.bytes, OPTION_SIZE);
    }
    return true;
}

// The buffer for `count` options after the op; the op is copied in, the end op put after them.
UINT8* StartChoices(ControlRecord* record, const ChoiceSource& source, UINTN count) {
    UINTN size = source.opSize + count * OPTION_SIZE + END_SIZE;
    UINT8* bytes = AllocateListBuffer(size, record->page);
    if (bytes == nullptr) {
        return nullptr;
    }
    CopyBytes(bytes, source.op, source.opSize);
    UINT8* end = bytes + source.opSize + count * OPTION_SIZE;
    end[0] = EFI_IFR_END_ONE_OF_OP;
    end[1] = END_SIZE;
    record->ifrOp = reinterpret_cast<UINTN>(bytes);
    return bytes;
}

void PutChoice(UINT8* bytes, const ChoiceSource& source, UINTN index, STRING_REF token,
               UINT16 value, UINT8 flags) {
    EFI_IFR_ONE_OF_OPTION option = source.option;
    option.Option = token;
    option.Value = value;
    option.Flags = flags;
    CopyBytes(bytes + source.opSize + index * OPTION_SIZE, &option, OPTION_SIZE);
}

// The text of one of the driver's own tokens, added to the handle's package.
STRING_REF AddOwnText(EFI_HII_HANDLE handle, STRING_REF token) {
    CHAR16* text = GetFormString(OWN_STRINGS_HANDLE, token);
    STRING_REF added = text != nullptr ? InternHiiString(handle, text) : INVALID_STRING_TOKEN;
    FreeAndClear(&text);
    return added;
}

STRING_REF CopyText(EFI_HII_HANDLE from, STRING_REF token, EFI_HII_HANDLE to) {
    CHAR16* text = GetFormString(from, token);
    STRING_REF added = text != nullptr ? InternHiiString(to, text) : INVALID_STRING_TOKEN;
    FreeAndClear(&text);
    return added;
}

} // namespace

void FillBootOptionChoices(ControlRecord* record, UINT16 item) {
    ChoiceSource source;
    if (BootOptions == nullptr || !ReadChoiceSource(record, &source)) {
        return;
    }
    UINTN count = static_cast<UINTN>(BootOptionCount);
    UINT8* bytes = StartChoices(record, source, count + 1);
    if (bytes == nullptr) {
        return;
    }
    for (UINTN j = 0; j < count; j++) {
        const BootOption* option = &BootOptions[j];
        STRING_REF token = InternHiiString(record->handle, BootOptionDisplayName(option));
        PutChoice(bytes, source, j, token, option->Number, j == item ? source.option.Flags : 0);
    }
    PutChoice(bytes, source, count, AddOwnText(record->handle, DISABLED_CHOICE_TOKEN), 0xFFFF,
              source.option.Flags);
    record->helpToken = ReadLittleEndian16(bytes + offsetof(EFI_IFR_ONE_OF, Help));
    record->variable = VARIABLE_NUMBER_BOOT_ORDER;
    record->conditionVariable = BOOT_ORDER_COUNT_VARIABLE;
    // The count variable's question 3 is the boot-order item's offset 0.
    IfrSpan condition = IfrBytesFrom(record->handle, record->condition);
    auto* comparison = const_cast<UINT8*>(FindListReference(condition, 0, nullptr));
    if (comparison != nullptr) {
        UINT8* question = comparison + offsetof(EFI_IFR_EQ_ID_VAL, QuestionId);
        WriteLittleEndian16(question, static_cast<UINT16>(ReadLittleEndian16(question) -
                                                          BOOT_ORDER_QUESTION_SHIFT));
    }
}

void FillLanguageChoices(ControlRecord* record) {
    ChoiceSource source;
    if (LanguageTable == nullptr || !ReadChoiceSource(record, &source)) {
        return;
    }
    source.op[offsetof(EFI_IFR_ONE_OF, Width)] = 3;
    UINT8* bytes = StartChoices(record, source, LanguageCount);
    if (bytes == nullptr) {
        return;
    }
    for (UINTN i = 0; i < LanguageCount; i++) {
        PutChoice(bytes, source, i, LanguageTable[i].token, static_cast<UINT16>(i), 0);
    }
    STRING_REF prompt = ReadLittleEndian16(bytes + offsetof(EFI_IFR_ONE_OF, Prompt));
    STRING_REF help = ReadLittleEndian16(bytes + offsetof(EFI_IFR_ONE_OF, Help));
    WriteLittleEndian16(bytes + offsetof(EFI_IFR_ONE_OF, Prompt),
                        CopyText(record->handle, prompt, DriverStringsHandle));
    record->helpToken = CopyText(record->handle, help, DriverStringsHandle);
    record->handle = OWN_STRINGS_HANDLE;
}

void FillLegacyDeviceChoices(ControlRecord* record, UINT16 item) {
    ChoiceSource source;
    if (CurrentLegacyGroup == nullptr || !ReadChoiceSource(record, &source)) {
        return;
    }
    UINTN count = CurrentLegacyGroup->LegacyDeviceCount;
    UINT8* bytes = StartChoices(record, source, count + 1);
    if (bytes == nullptr) {
        return;
    }
    RelocateLegacyQuestion(record);
    for (UINTN p = 0; p < count; p++) {
        UINT16 bbsIndex = 0;
        const CHAR16* name = CurrentGroupDevice(&bbsIndex, p);
        PutChoice(bytes, source, p, InternHiiString(record->handle, name), bbsIndex,
                  p == item ? source.option.Flags : 0);
    }
    PutChoice(bytes, source, count, AddOwnText(record->handle, DISABLED_CHOICE_TOKEN), 0xFFFF,
              source.option.Flags);
    record->helpToken = ReadLittleEndian16(bytes + offsetof(EFI_IFR_ONE_OF, Help));
}
