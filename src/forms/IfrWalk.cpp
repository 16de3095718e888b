#include "forms/IfrWalk.h"

#include "core/Memory.h"

namespace {

struct MinimumLength {
    UINT8 opCode;
    UINT8 length;
};

// The ops whose fields the page builder or the table builder reads, with the bytes those fields
// need. A varstore also needs the first byte of its name.
constexpr MinimumLength MINIMUM_LENGTHS[] = {
    {EFI_IFR_FORM_SET_OP, sizeof(EFI_IFR_FORM_SET)},
    {EFI_IFR_FORM_OP, sizeof(EFI_IFR_FORM)},
    {EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)},
    {EFI_IFR_TEXT_OP, sizeof(EFI_IFR_TEXT)},
    {EFI_IFR_ONE_OF_OP, sizeof(EFI_IFR_ONE_OF)},
    {EFI_IFR_CHECKBOX_OP, sizeof(EFI_IFR_CHECKBOX)},
    {EFI_IFR_NUMERIC_OP, sizeof(EFI_IFR_NUMERIC)},
    {EFI_IFR_PASSWORD_OP, sizeof(EFI_IFR_PASSWORD)},
    {EFI_IFR_ONE_OF_OPTION_OP, sizeof(EFI_IFR_ONE_OF_OPTION)},
    {EFI_IFR_REF_OP, sizeof(EFI_IFR_REF)},
    {EFI_IFR_DATE_OP, sizeof(EFI_IFR_DATE)},
    {EFI_IFR_TIME_OP, sizeof(EFI_IFR_TIME)},
    {EFI_IFR_STRING_OP, sizeof(EFI_IFR_STRING)},
    {EFI_IFR_SAVE_DEFAULTS_OP, sizeof(EFI_IFR_SAVE_DEFAULTS)},
    {EFI_IFR_INVENTORY_OP, sizeof(EFI_IFR_INVENTORY)},
    {EFI_IFR_ORDERED_LIST_OP, sizeof(EFI_IFR_ORDERED_LIST)},
    {EFI_IFR_VARSTORE_OP, sizeof(EFI_IFR_VARSTORE) + 1},
    {EFI_IFR_VARSTORE_SELECT_OP, sizeof(EFI_IFR_VARSTORE_SELECT)},
    {EFI_IFR_VARSTORE_SELECT_PAIR_OP, sizeof(EFI_IFR_VARSTORE_SELECT_PAIR)},
    // The condition ops the browser evaluates; a value list may be empty.
    {EFI_IFR_INCONSISTENT_IF_OP, sizeof(EFI_IFR_INCONSISTENT)},
    {EFI_IFR_EQ_ID_VAL_OP, sizeof(EFI_IFR_EQ_ID_VAL)},
    {EFI_IFR_EQ_ID_ID_OP, sizeof(EFI_IFR_EQ_ID_ID)},
    {EFI_IFR_EQ_ID_LIST_OP, offsetof(EFI_IFR_EQ_ID_LIST, ValueList)},
    {EFI_IFR_EQ_VAR_VAL_OP, sizeof(EFI_IFR_EQ_VAR_VAL)},
};

} // namespace

bool ReadIfrOp(IfrSpan span, UINTN offset, IfrOp* op) {
    if (span.bytes == nullptr || !RangeFits(offset, sizeof(EFI_IFR_OP_HEADER), span.size)) {
        return false;
    }
    const UINT8* bytes = span.bytes + offset;
    UINT8 length = bytes[1];
    // A length of 0 would keep a walk at the same offset forever, so anything below the 2-byte
    // header fails. At offset 8 of a 10-byte span the header fits, but an op of length 4 does not.
    if (length < sizeof(EFI_IFR_OP_HEADER) || !RangeFits(offset, length, span.size)) {
        return false;
    }
    *op = IfrOp{bytes, bytes[0], length};
    return true;
}

IfrSpan IfrTail(IfrSpan span, UINTN offset) {
    if (offset >= span.size) {
        return IfrSpan{span.bytes + span.size, 0};
    }
    return IfrSpan{span.bytes + offset, span.size - offset};
}

UINT8 IfrByte(const IfrOp& op, UINTN at) {
    return at < op.length ? op.bytes[at] : 0;
}

UINT16 IfrWord(const IfrOp& op, UINTN at) {
    // The second byte has to fit too: in a 9-byte op a word at 7 is read and one at 8 gives 0.
    if (!RangeFits(at, 2, op.length)) {
        return 0;
    }
    return static_cast<UINT16>(op.bytes[at] | op.bytes[at + 1] << 8);
}

bool IfrGuid(const IfrOp& op, UINTN at, EFI_GUID* guid) {
    if (!RangeFits(at, sizeof(EFI_GUID), op.length)) {
        return false;
    }
    CopyBytes(guid, op.bytes + at, sizeof(EFI_GUID));
    return true;
}

UINT32 IfrPackageLength(const UINT8* package) {
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return static_cast<UINT32>(package[0]) | static_cast<UINT32>(package[1]) << 8 |
           static_cast<UINT32>(package[2]) << 16 | static_cast<UINT32>(package[3]) << 24;
}

UINTN IfrMinimumLength(UINT8 opCode) {
    for (const MinimumLength& entry : MINIMUM_LENGTHS) {
        if (entry.opCode == opCode) {
            return entry.length;
        }
    }
    // An opcode not in the table needs no more than its header.
    return sizeof(EFI_IFR_OP_HEADER);
}

bool IfrOpWellFormed(const IfrOp& op) {
    if (op.length < IfrMinimumLength(op.opCode)) {
        return false;
    }
    if (op.opCode != EFI_IFR_EQ_ID_LIST_OP) {
        return true;
    }
    UINTN values = IfrWord(op, offsetof(EFI_IFR_EQ_ID_LIST, ListLength));
    return offsetof(EFI_IFR_EQ_ID_LIST, ValueList) + values * sizeof(UINT16) <= op.length;
}

bool IfrPackageWellFormed(const UINT8* package, UINTN size) {
    if (package == nullptr || size < IFR_FORM_SET_OPS_OFFSET) {
        return false;
    }
    if ((package[4] | package[5] << 8) != EFI_HII_IFR) {
        return false;
    }
    IfrSpan span = {package, size};
    IfrOp op = {};
    UINTN offset = IFR_PACKAGE_HEADER_SIZE;
    while (ReadIfrOp(span, offset, &op) && IfrOpWellFormed(op)) {
        // The form set's other ops are read from a fixed offset after its op.
        bool first = offset == IFR_PACKAGE_HEADER_SIZE;
        if (first && (op.opCode != EFI_IFR_FORM_SET_OP || op.length != sizeof(EFI_IFR_FORM_SET))) {
            return false;
        }
        if (op.opCode == EFI_IFR_END_FORM_SET_OP) {
            return true;
        }
        offset += op.length;
    }
    return false;
}
