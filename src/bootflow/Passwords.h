// The setup and boot passwords as the setup variable holds them: two 40-byte fields in their
// one-way encoded form, and the access level a holder of the user password gets.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

// Offsets in the setup variable.
constexpr UINTN USER_PASSWORD_OFFSET = 19;
constexpr UINTN ADMIN_PASSWORD_OFFSET = 59;
constexpr UINTN PASSWORD_FIELD_SIZE = 40;
constexpr UINTN PASSWORD_MAX_CHARACTERS = 20;
constexpr UINTN USER_ACCESS_LEVEL_OFFSET = 318;

constexpr UINT32 PASSWORD_USER = 1;
constexpr UINT32 PASSWORD_ADMIN = 2;

constexpr UINT32 ACCESS_NONE = 0;
constexpr UINT32 ACCESS_USER = 1;
constexpr UINT32 ACCESS_FULL = 2;

// Vendor of "65" and "66", which publish the access level to other drivers' forms.
inline constexpr EFI_GUID ACCESS_LEVEL_VARIABLE_GUID = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// PASSWORD_USER | PASSWORD_ADMIN for the fields that hold a password; 0 when the setup variable
// cannot be had.
UINT32 InstalledPasswords();

// ACCESS_FULL when the typed text is the full-access password, else ACCESS_USER when it is the
// user password, else ACCESS_NONE.
UINT32 CheckPassword(const CHAR16* text);

// An encoded copy of the first `size` bytes of text, for storing a new password; an empty text is
// returned as it is. The caller frees a copy.
CHAR16* EncodePasswordCopy(CHAR16* text, UINTN size);

// Sets AccessLevel and, for a given password, UserAccessLevel and the published variables.
void SetAccessLevel(UINT32 level);
