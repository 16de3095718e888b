#include "platform/framework/HiiForms.h"

#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/framework/HiiPackageCheck.h"

namespace {

// An op starts with its opcode and its length in bytes; a form op holds the 16-bit form id after
// that header.
constexpr UINTN IFR_FORM_ID_OFFSET = 2;

struct ByteRange {
    UINTN offset;
    UINTN length;
};

// The next op starts at offset; NewPack has checked every op's length against the package.
UINTN NextOp(const UINT8* package, UINTN offset) {
    return offset + package[offset + 1];
}

bool IsFormOp(const UINT8* package, UINTN offset, EFI_FORM_ID formId) {
    return package[offset] == EFI_IFR_FORM_OP && package[offset + 1] >= IFR_FORM_ID_OFFSET + 2 &&
           ReadUint16(package + offset + IFR_FORM_ID_OFFSET) == formId;
}

// The bytes from the form's op up to and with its end-form op; false when the form is missing
// or never ends.
bool FindForm(const UINT8* package, UINTN packageSize, EFI_FORM_ID formId, ByteRange* form) {
    UINTN offset = sizeof(EFI_HII_IFR_PACK);
    while (offset < packageSize && !IsFormOp(package, offset, formId)) {
        offset = NextOp(package, offset);
    }
    for (UINTN end = offset; end < packageSize; end = NextOp(package, end)) {
        if (package[end] == EFI_IFR_END_FORM_OP) {
            *form = {offset, NextOp(package, end) - offset};
            return true;
        }
    }
    return false;
}

bool FindRange(const HiiPackageSet* set, EFI_FORM_ID formId, ByteRange* range) {
    if (set->ifrPackage == nullptr) {
        return false;
    }
    if (formId == 0) {
        *range = {0, set->ifrPackageSize};
        return true;
    }
    return FindForm(set->ifrPackage, set->ifrPackageSize, formId, range);
}

} // namespace

EFI_STATUS EFIAPI HiiGetForms(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle, EFI_FORM_ID FormId,
                              UINTN* BufferLength, UINT8* Buffer) {
    if (This == nullptr || BufferLength == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    HiiPackageSet* set = FindPackageSet(DatabaseOf(This), Handle);
    if (set == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    ByteRange range = {};
    if (!FindRange(set, FormId, &range)) {
        return EFI_NOT_FOUND;
    }
    if (*BufferLength < range.length) {
        *BufferLength = range.length;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (Buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    CopyBytes(Buffer, set->ifrPackage + range.offset, range.length);
    *BufferLength = range.length;
    return EFI_SUCCESS;
}
