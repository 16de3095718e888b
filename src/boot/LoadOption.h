// The bytes of a load option (UEFI 2.x, section 3.1.3: a Boot#### variable's value) read and
// written with every length checked. A load option is outside input: lengths that disagree with
// the variable's size, a description without its NUL, or a device-path list that is not well
// formed within FilePathListLength make the whole option unusable.
#pragma once

#include "efi/DevicePath.h"
#include "efi/LoadOption.h"
#include "efi/Status.h"

// The fields of a checked load option; the pointers lead into the bytes that were parsed. The
// description is left as bytes because it starts at an even but otherwise unaligned offset.
struct ParsedLoadOption {
    UINT32 attributes;
    // The UTF-16 description with its NUL; descriptionSize counts the NUL.
    const UINT8* description;
    UINTN descriptionSize;
    // FilePathListLength bytes; the first path ends with an end-entire node inside them.
    const EFI_DEVICE_PATH_PROTOCOL* filePathList;
    UINT16 filePathListLength;
    // What follows the device-path list; null when nothing does.
    const UINT8* optionalData;
    UINTN optionalDataSize;
};

// EFI_INVALID_PARAMETER for null arguments; EFI_BAD_BUFFER_SIZE when the fixed part, the
// description or the device-path list does not fit the size; EFI_COMPROMISED_DATA when the list
// holds a node shorter than its header, a node past FilePathListLength or no end-entire node.
[[nodiscard]] EFI_STATUS ParseLoadOption(const void* data, UINTN size, ParsedLoadOption* option);

// A new pool buffer holding the load option, its size in *size; null (size 0) when the
// description is null, the list is not one well-formed path list of filePathListLength bytes
// (at most 0xFFFF), a size overflows or memory is short.
UINT8* BuildLoadOption(UINT32 attributes, const CHAR16* description,
                       const EFI_DEVICE_PATH_PROTOCOL* filePathList, UINTN filePathListLength,
                       const void* optionalData, UINTN optionalDataSize, UINTN* size);
