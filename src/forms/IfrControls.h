// How one Framework IFR op becomes a control record: the category of each opcode, where its help
// and prompt tokens sit, and the value width, values and flags taken from the op and its options.
#pragma once

#include "forms/IfrWalk.h"
#include "forms/SetupData.h"

// Categories besides the control kinds they mostly equal.
constexpr UINT16 IFR_CATEGORY_NONE = 0;
constexpr UINT16 IFR_CATEGORY_CHECKBOX = 10;
constexpr UINT16 IFR_CATEGORY_VARSTORE_SELECT = 17;
constexpr UINT16 IFR_CATEGORY_VARSTORE_SELECT_PAIR = 18;
constexpr UINT16 IFR_CATEGORY_VARSTORE = 20;
constexpr UINT16 IFR_CATEGORY_INCONSISTENT = 21;
constexpr UINT16 IFR_CATEGORY_CONDITION_START = 0x8000;
constexpr UINT16 IFR_CATEGORY_CONDITION_END = 0x8001;

// The opcode's category; 0 for opcodes the table does not list.
UINT16 IfrCategory(UINT8 opCode);

// Offsets of the op's help and prompt tokens; 0 when the op has none.
UINTN IfrHelpTokenOffset(UINT8 opCode);
UINTN IfrPromptTokenOffset(UINT8 opCode);

// A one-of and an ordered list are 9-byte ops followed by 9-byte options.
constexpr UINTN IFR_OPTIONS_OFFSET = sizeof(EFI_IFR_ONE_OF);

// The options that follow a one-of or an ordered list at `offset` of the span, counted at 9-byte
// steps while an EFI_IFR_ONE_OF_OPTION_OP stands there.
UINTN CountIfrOptions(IfrSpan span, UINTN offset);

struct IfrControlValues {
    UINT16 width;
    UINT32 defaultValue;
    UINT32 manufacturingValue;
    UINT8 flags;
    UINT8 refreshTicks;
};

// Width, values and flags of the control made from the op at `offset` of the span.
IfrControlValues ReadIfrControlValues(IfrSpan span, UINTN offset, const IfrOp& op);

// Largest record a control can need: an 8-bit width, two values.
constexpr UINTN IFR_CONTROL_RECORD_MAX = CONTROL_VALUES_OFFSET + 2 * 0xFF;

// Writes the values behind the record: the default first, then the manufacturing value, each as
// 1, 2 or 4 bytes; other widths leave them 0.
void StoreIfrControlValues(ControlRecord* record, const IfrControlValues& values);
