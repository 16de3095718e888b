// Bounded reading of Framework HII 0.92 IFR ops. Form packages come from other drivers, so every op
// is checked against the bytes that remain before it is used, and every fixed-offset field is
// checked against the op's own length: a field the op is too short to hold reads as 0.
#pragma once

#include "efi/framework/Ifr.h"

// A run of ops: `size` bytes from `bytes`.
struct IfrSpan {
    const UINT8* bytes;
    UINTN size;
};

// One op inside a span: where it starts and its header.
struct IfrOp {
    const UINT8* bytes;
    UINT8 opCode;
    UINT8 length;
};

// The 6-byte package header and the 36-byte form-set op before a form set's other ops.
constexpr UINTN IFR_PACKAGE_HEADER_SIZE = 6;
constexpr UINTN IFR_FORM_SET_OPS_OFFSET = IFR_PACKAGE_HEADER_SIZE + sizeof(EFI_IFR_FORM_SET);

// The op at `offset`; false when its header does not fit, its length is below 2 or it runs past
// the span.
[[nodiscard]] bool ReadIfrOp(IfrSpan span, UINTN offset, IfrOp* op);

// The span's tail from `offset` on (empty past the end).
IfrSpan IfrTail(IfrSpan span, UINTN offset);

// Fields of an op, little-endian; 0 when the op is too short to hold them.
UINT8 IfrByte(const IfrOp& op, UINTN at);
UINT16 IfrWord(const IfrOp& op, UINTN at);
// False, and `guid` left as it was, when the op is too short.
bool IfrGuid(const IfrOp& op, UINTN at, EFI_GUID* guid);

// The package header's own 32-bit length field; the caller has checked the header is there.
UINT32 IfrPackageLength(const UINT8* package);

// Fewest bytes an op of that code must have for the fields the page builder reads.
UINTN IfrMinimumLength(UINT8 opCode);

// True when the op is long enough for the fields the builders and the condition evaluator read,
// a value list's values included.
bool IfrOpWellFormed(const IfrOp& op);

// True when the package is a Framework IFR package whose form-set op is whole and whose ops, one
// after another, are each well formed and long enough for their fields, up to and with an
// EFI_IFR_END_FORM_SET_OP inside the buffer.
bool IfrPackageWellFormed(const UINT8* package, UINTN size);
