// The string members of the HII protocol. A reader that names no language, or one the package
// lacks, gets the current language ("eng") and otherwise the package's first; a writer names one
// language or, with null or "   ", every language of the package.
#pragma once

#include "efi/framework/Hii.h"

EFI_STATUS EFIAPI HiiGetString(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle, STRING_REF Token,
                               BOOLEAN Raw, CHAR16* LanguageString, UINTN* BufferLength,
                               EFI_STRING StringBuffer);
EFI_STATUS EFIAPI HiiNewString(EFI_HII_PROTOCOL* This, CHAR16* Language, EFI_HII_HANDLE Handle,
                               STRING_REF* Reference, CHAR16* NewString);
EFI_STATUS EFIAPI HiiResetStrings(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle);
EFI_STATUS EFIAPI HiiGetPrimaryLanguages(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                         EFI_STRING* LanguageString);
EFI_STATUS EFIAPI HiiGetSecondaryLanguages(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                           CHAR16* PrimaryLanguage, EFI_STRING* LanguageString);
