// Building the boot-option list from the Boot#### variables and rewriting BootOrder from it, at
// every run of the boot manager. The stored order keeps its options in its order, active options
// it does not name follow, inactive ones go last.
//
// BootOrder is non-volatile: a board spends a flash write on every change, so it is written only
// when the new order's bytes differ from the stored ones. A boot that changes nothing writes no
// non-volatile variable; the two volatile counters are published at every enumeration.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

// Vendor of "BootManager" (BootOptionCount) and of "DisabledDevs".
inline constexpr EFI_GUID BOOT_MANAGER_VARIABLE_GUID = {
    0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
// Vendor of "BootNowCount" (the boot-device row count).
inline constexpr EFI_GUID BOOT_NOW_COUNT_VARIABLE_GUID = {
    0x052E6EB0, 0xF240, 0x42C5, {0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xC6, 0xB4}};

// Rebuilds BootOptions from every Boot#### variable in store order, then RewriteBootOrder.
// Returns the failure of the collation-protocol lookup (the list stays empty and no variable is
// touched), EFI_UNSUPPORTED when the list cannot grow (BootOrder is then left alone), otherwise
// EFI_SUCCESS. An option that cannot be read or does not parse is passed over, as is a second
// variable of a number already listed. When the store fails the walk in any other way, the list
// keeps what was read, BootOrder and the counters are left alone and that failure is returned.
EFI_STATUS EnumerateBootOptions();

// Writes the new BootOrder when it differs from the stored one, then "BootManager" and
// "BootNowCount"; returns the status of the last write.
EFI_STATUS RewriteBootOrder();

// The hexadecimal digits at the start of the string into bytes, the last digit in the low half
// of byte 0 (so four digits fill a little-endian 16-bit number). *size is the buffer's size on
// entry and the bytes needed on return: EFI_BUFFER_TOO_SMALL when they exceed the buffer, whose
// bytes are then untouched. No digits: size 0 and EFI_SUCCESS. Bytes past the digits stay as
// they were; the digit count is stored when asked for.
EFI_STATUS HexStringToBytes(UINT8* buffer, UINTN* size, const CHAR16* string, UINTN* digitCount);
