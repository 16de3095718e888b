// UEFI 2.x, "Unicode Collation Protocol": case-insensitive comparison and wildcard
// matching of UTF-16 strings, and conversion between them and 8.3 FAT names.
#pragma once

#include "efi/Guid.h"

// The current protocol; SupportedLanguages holds RFC 4646 codes ("en").
inline constexpr EFI_GUID EFI_UNICODE_COLLATION_PROTOCOL2_GUID = {
    0xA4C751FC, 0x23AE, 0x4C3E, {0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49}};

// The older protocol, the same table; SupportedLanguages holds ISO 639-2 codes ("eng").
inline constexpr EFI_GUID EFI_UNICODE_COLLATION_PROTOCOL_GUID = {
    0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

struct EFI_UNICODE_COLLATION_PROTOCOL;

// Negative, zero or positive as s1 sorts before, equal to or after s2, ignoring case.
typedef INTN(EFIAPI* EFI_UNICODE_COLLATION_STRICOLL)(EFI_UNICODE_COLLATION_PROTOCOL* This,
                                                     const CHAR16* s1, const CHAR16* s2);
// TRUE when String matches Pattern ignoring case: '*' any run, '?' one character, "[...]" one
// character of a set of characters and ranges.
typedef BOOLEAN(EFIAPI* EFI_UNICODE_COLLATION_METAIMATCH)(EFI_UNICODE_COLLATION_PROTOCOL* This,
                                                          const CHAR16* String,
                                                          const CHAR16* Pattern);
typedef VOID(EFIAPI* EFI_UNICODE_COLLATION_STRLWR)(EFI_UNICODE_COLLATION_PROTOCOL* This,
                                                   CHAR16* String);
typedef VOID(EFIAPI* EFI_UNICODE_COLLATION_STRUPR)(EFI_UNICODE_COLLATION_PROTOCOL* This,
                                                   CHAR16* String);
// Converts FatSize OEM bytes (stopping early at a NUL) into a NUL-terminated String.
typedef VOID(EFIAPI* EFI_UNICODE_COLLATION_FATTOSTR)(EFI_UNICODE_COLLATION_PROTOCOL* This,
                                                     UINTN FatSize, const CHAR8* Fat,
                                                     CHAR16* String);
// Converts String into at most FatSize upper-case OEM bytes; TRUE when a character had to be
// replaced because FAT names cannot hold it.
typedef BOOLEAN(EFIAPI* EFI_UNICODE_COLLATION_STRTOFAT)(EFI_UNICODE_COLLATION_PROTOCOL* This,
                                                        const CHAR16* String, UINTN FatSize,
                                                        CHAR8* Fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
    EFI_UNICODE_COLLATION_STRICOLL StriColl;
    EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
    EFI_UNICODE_COLLATION_STRLWR StrLwr;
    EFI_UNICODE_COLLATION_STRUPR StrUpr;
    EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
    EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
    const CHAR8* SupportedLanguages;
};
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 56);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, MetaiMatch) == 8);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StrToFat) == 40);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, SupportedLanguages) == 48);
