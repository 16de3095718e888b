// The pictures the firmware carries as files of its firmware volumes, for a board without an
// OEM-badging protocol and for the text screen.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID DEFAULT_LOGO_FILE_GUID = {
    0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID TEXT_SCREEN_PICTURE_FILE_GUID = {
    0x294B1CEF, 0x9BEB, 0x42D5, {0x99, 0x71, 0x0C, 0x89, 0x63, 0xCD, 0xAF, 0x02}};

// The first raw section of the file named fileName in the first firmware volume that can give
// one. On success the caller owns *buffer; EFI_NOT_FOUND when no volume has it.
[[nodiscard]] EFI_STATUS ReadRawSectionFile(const EFI_GUID* fileName, UINT8** buffer, UINTN* size);
