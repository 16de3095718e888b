// Turns a question's browser-side value into the bytes stored in its variable, for the variable
// numbers whose two forms differ: the language (a table index becomes the language code), the
// boot order and a legacy group's device order (an edit of one slot becomes the whole edited
// order array).
#pragma once

#include "efi/Status.h"

struct EncodedValue {
    // What to write, at which offset of the variable and how many bytes.
    const UINT8* bytes;
    UINTN offset;
    UINTN width;
    // The buffer the encoding made, or null when the caller's bytes stand; the caller frees it.
    UINT8* owned;
};

// Fills `encoded` for a write of `width` bytes of `value` at `offset` of variable `number`.
// EFI_OUT_OF_RESOURCES when the encoding's buffer cannot be had; EFI_INVALID_PARAMETER for an
// order edit with no order to edit.
EFI_STATUS EncodeQuestionValue(UINTN number, UINTN offset, UINTN width, const void* value,
                               EncodedValue* encoded);
