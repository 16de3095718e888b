// The board's print protocol: one member that formats text into a caller's buffer. The driver
// formats every number and composed label through it rather than carrying a formatter of its own.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID EFI_PRINT_PROTOCOL_GUID = {
    0xDF2D868E, 0x32FC, 0x4CF0, {0x8E, 0x6B, 0xFF, 0xD9, 0x5D, 0x13, 0x43, 0xD0}};

// Formats into Buffer, which holds BufferSize characters with the terminating NUL; the output is
// cut to fit and always terminated when BufferSize is not 0. Returns the characters written,
// the NUL not counted. The arguments are read from a Microsoft-convention list, one 8-byte slot
// each, as the protocol's EFIAPI callers pass them.
typedef UINTN(EFIAPI* EFI_PRINT_VSPRINT)(CHAR16* Buffer, UINTN BufferSize, const CHAR16* Format,
                                         EFI_VA_LIST Marker);

struct EFI_PRINT_PROTOCOL {
    EFI_PRINT_VSPRINT VSPrint;
};
static_assert(sizeof(EFI_PRINT_PROTOCOL) == 8);
static_assert(offsetof(EFI_PRINT_PROTOCOL, VSPrint) == 0);
