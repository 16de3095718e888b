// The board's print protocol: a freestanding formatter for the directives the boot manager's
// formats use, installed on a handle of its own.
#pragma once

#include "efi/platform/Print.h"

// The protocol's member. Directives: %d (unsigned decimal), %x and %X (upper-case hex), both with
// an optional '0' flag and a width, %c (one UTF-16 character), %s (a UTF-16 string, nothing for a
// null pointer) and %%. A width pads on the left, with zeros under the '0' flag, otherwise with
// spaces, for every directive. Anything else after a '%' is copied as it stands.
UINTN EFIAPI FormatToBuffer(CHAR16* buffer, UINTN size, const CHAR16* format,
                            EFI_VA_LIST arguments);

// Installs the protocol on *handle (a new handle when it is null) through the boot services.
[[nodiscard]] EFI_STATUS InstallPrintProtocol(EFI_HANDLE* handle);
