/*
 * Translates form opcodes into what a control record needs: a category, the places of the help and
 * prompt tokens, and the width, defaults, flags and refresh ticks. Two constant tables answer the
 * lookups by opcode, giving 0 for an opcode they do not cover. Reading an op collects its values
 * in an IfrControlValues, walking the options behind it for the list kinds; storing then writes
 * the two defaults into the record at the width that was read.
 */
#include "forms/IfrControls.h"

#include "core/Memory.h"

namespace {

// Indexed by opcode 0x00-0x28; higher opcodes have category 0.
constexpr UINT16 CATEGORIES[] = {
    0, 0, 8, 3,      0,      6, 10, 11, 13, 0, 0x8000, 0, 0, 0, 0,  1,  0,  21, 0, 0, 0,
    0, 0, 0, 0x8001, 0x8000, 4, 5,  19, 0,  0, 0,      0, 0, 0, 15, 20, 17, 18, 0, 0,
};
// The table is positional, so one entry too many or too few would shift every later category.
// These checks pin its length and a few known opcodes to their places.
static_assert(sizeof(CATEGORIES) / sizeof(CATEGORIES[0]) == EFI_IFR_FALSE_OP + 1);
static_assert(CATEGORIES[EFI_IFR_SUPPRESS_IF_OP] == IFR_CATEGORY_CONDITION_START);
static_assert(CATEGORIES[EFI_IFR_END_IF_OP] == IFR_CATEGORY_CONDITION_END);
static_assert(CATEGORIES[EFI_IFR_GRAYOUT_IF_OP] == IFR_CATEGORY_CONDITION_START);
static_assert(CATEGORIES[EFI_IFR_STRING_OP] == CONTROL_KIND_STRING);
static_assert(CATEGORIES[EFI_IFR_ORDERED_LIST_OP] == CONTROL_KIND_ORDERED_LIST);
static_assert(CATEGORIES[EFI_IFR_VARSTORE_SELECT_PAIR_OP] == IFR_CATEGORY_VARSTORE_SELECT_PAIR);

// Byte offsets from the start of the op to its string tokens. 0 can mean "no such token" because
// an op begins with its header, as for the help of a subtitle.
struct TokenOffsets {
    UINT8 opCode;
    UINT8 help;
    UINT8 prompt;
};

constexpr TokenOffsets TOKEN_OFFSETS[] = {
    {EFI_IFR_SUBTITLE_OP, 0, 2}, {EFI_IFR_TEXT_OP, 2, 4},          {EFI_IFR_ONE_OF_OP, 7, 5},
    {EFI_IFR_CHECKBOX_OP, 7, 5}, {EFI_IFR_NUMERIC_OP, 7, 5},       {EFI_IFR_PASSWORD_OP, 7, 5},
    {EFI_IFR_DATE_OP, 7, 5},     {EFI_IFR_TIME_OP, 7, 5},          {EFI_IFR_STRING_OP, 7, 5},
    {EFI_IFR_REF_OP, 6, 4},      {EFI_IFR_SAVE_DEFAULTS_OP, 6, 4}, {EFI_IFR_INVENTORY_OP, 2, 4},
};

const TokenOffsets* FindTokenOffsets(UINT8 opCode) {
    for (const TokenOffsets& entry : TOKEN_OFFSETS) {
        if (entry.opCode == opCode) {
            return &entry;
        }
    }
    return nullptr;
}

// Only ever adds to the values, so a single option with a flag is enough to set it for the whole
// list. `interactive` tells whether the op's interactive flag may turn on refreshing; the checkbox
// case passes false and takes only the reset flag.
void ApplyQuestionFlags(UINT8 ifrFlags, IfrControlValues* values, bool interactive) {
    if (interactive && (ifrFlags & EFI_IFR_FLAG_INTERACTIVE) != 0) {
        values->refreshTicks = 1;
    }
    if ((ifrFlags & EFI_IFR_FLAG_RESET_REQUIRED) != 0) {
        values->flags |= CONTROL_FLAG_RESET_REQUIRED;
    }
}

// Defaults from the options; a later option overrides an earlier one. The width counts only
// when some option gives a value.
void ReadOptionValues(IfrSpan span, UINTN offset, const IfrOp& op, IfrControlValues* values) {
    // The list op and each option are taken to be IFR_OPTIONS_OFFSET bytes long, so the first
    // option lies one step behind the op and the option with index 2 lies three steps behind it.
    UINTN count = CountIfrOptions(span, offset + IFR_OPTIONS_OFFSET);
    bool valued = false;
    for (UINTN index = 0; index < count; index++) {
        IfrOp option = {};
        if (!ReadIfrOp(span, offset + IFR_OPTIONS_OFFSET * (index + 1), &option)) {
            break;
        }
        UINT8 flags = IfrByte(option, offsetof(EFI_IFR_ONE_OF_OPTION, Flags));
        UINT16 value = IfrWord(option, offsetof(EFI_IFR_ONE_OF_OPTION, Value));
        if ((flags & EFI_IFR_FLAG_DEFAULT) != 0) {
            values->defaultValue = value;
            valued = true;
        }
        if ((flags & EFI_IFR_FLAG_MANUFACTURING) != 0) {
            values->manufacturingValue = value;
            valued = true;
        }
        ApplyQuestionFlags(flags, values, true);
    }
    // Otherwise the width stays 0, and storing the values later leaves the record's bytes as they
    // are.
    if (valued) {
        values->width = IfrByte(op, offsetof(EFI_IFR_ONE_OF, Width));
    }
}

// Copies the low bytes, which come first in little-endian memory: 0x0102 at width 1 stores 02. Any
// width but 1, 2 or 4 stores nothing, which also keeps the copy within the four bytes of `value`.
void StoreValue(UINT8* at, UINT16 width, UINT32 value) {
    if (width == 1 || width == 2 || width == 4) {
        CopyBytes(at, &value, width);
    }
}

} // namespace

UINT16 IfrCategory(UINT8 opCode) {
    return opCode < sizeof(CATEGORIES) / sizeof(CATEGORIES[0]) ? CATEGORIES[opCode] : 0;
}

UINTN IfrHelpTokenOffset(UINT8 opCode) {
    const TokenOffsets* entry = FindTokenOffsets(opCode);
    return entry != nullptr ? entry->help : 0;
}

UINTN IfrPromptTokenOffset(UINT8 opCode) {
    const TokenOffsets* entry = FindTokenOffsets(opCode);
    return entry != nullptr ? entry->prompt : 0;
}

UINTN CountIfrOptions(IfrSpan span, UINTN offset) {
    UINTN count = 0;
    IfrOp option = {};
    // Ends at the first op that cannot be read or is not an option, so a list without options
    // counts 0.
    while (ReadIfrOp(span, offset, &option) && option.opCode == EFI_IFR_ONE_OF_OPTION_OP) {
        count++;
        offset += IFR_OPTIONS_OFFSET;
    }
    return count;
}

IfrControlValues ReadIfrControlValues(IfrSpan span, UINTN offset, const IfrOp& op) {
    // An opcode without a case below returns these zeros with just the valid flag set.
    IfrControlValues values = {0, 0, 0, CONTROL_FLAG_VALID, 0};
    switch (op.opCode) {
    case EFI_IFR_TEXT_OP:
        ApplyQuestionFlags(IfrByte(op, offsetof(EFI_IFR_TEXT, Flags)), &values, true);
        break;
    case EFI_IFR_ONE_OF_OP:
    // An ordered list is read like a one-of, including the position of its width byte.
    case EFI_IFR_ORDERED_LIST_OP:
        ReadOptionValues(span, offset, op, &values);
        break;
    case EFI_IFR_CHECKBOX_OP: {
        UINT8 flags = IfrByte(op, offsetof(EFI_IFR_CHECKBOX, Flags));
        values.width = IfrByte(op, offsetof(EFI_IFR_CHECKBOX, Width));
        values.defaultValue = values.manufacturingValue = flags != 0 ? 1 : 0;
        ApplyQuestionFlags(flags, &values, false);
        break;
    }
    case EFI_IFR_NUMERIC_OP:
        values.width = IfrByte(op, offsetof(EFI_IFR_NUMERIC, Width));
        // The op carries a single default, which serves as the manufacturing value too.
        values.defaultValue = values.manufacturingValue =
            IfrWord(op, offsetof(EFI_IFR_NUMERIC, Default));
        break;
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
        // No width is read here, so date and time controls get a refresh but no stored defaults.
        values.refreshTicks = 5;
        break;
    default:
        break;
    }
    return values;
}

// The record keeps the manufacturing value first and the standard default after it, the layout
// every reader of control records (stored or built here) takes.
void StoreIfrControlValues(ControlRecord* record, const IfrControlValues& values) {
    auto* at = reinterpret_cast<UINT8*>(record) + CONTROL_VALUES_OFFSET;
    // At width 2 the manufacturing value takes bytes 0 and 1 of the value area and the standard
    // default bytes 2 and 3. The record must have room for twice the width behind
    // CONTROL_VALUES_OFFSET.
    StoreValue(at, values.width, values.manufacturingValue);
    StoreValue(at + values.width, values.width, values.defaultValue);
}
