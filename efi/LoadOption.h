// UEFI 2.x, section 3.1.3 "Load Options": the contents of a Boot#### (or Driver####) variable.
#pragma once

#include "efi/Base.h"

constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
constexpr UINT32 LOAD_OPTION_CATEGORY = 0x00001F00;
constexpr UINT32 LOAD_OPTION_CATEGORY_BOOT = 0x00000000;
constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;

// The fixed part. Then, packed without alignment: Description, a NUL-terminated UTF-16 string;
// FilePathList, FilePathListLength bytes of device paths; OptionalData, the rest of the variable.
// Because Description starts at offset 6 and its length varies, the fields after it are read
// byte by byte.
#pragma pack(push, 1)
struct EFI_LOAD_OPTION {
    UINT32 Attributes;
    UINT16 FilePathListLength;
};
#pragma pack(pop)
static_assert(sizeof(EFI_LOAD_OPTION) == 6);
static_assert(offsetof(EFI_LOAD_OPTION, FilePathListLength) == 4);

constexpr UINTN EFI_LOAD_OPTION_DESCRIPTION_OFFSET = sizeof(EFI_LOAD_OPTION);
