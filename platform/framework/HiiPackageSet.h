// What the database keeps for one handle: its own copies of the strings in every language, the
// IFR package, and the string packages as they came, from which ResetStrings starts again.
#pragma once

#include "efi/framework/Hii.h"

// Framework languages are ISO 639-2 codes of three characters.
constexpr UINTN LANGUAGE_CODE_LENGTH = 3;

struct HiiLanguage {
    // The language codes of the package: the primary one in the first three characters, then
    // its secondary languages, three characters each.
    CHAR16* codes;
    CHAR16* printableName;
    // One entry per token; null where the language has no text for the token.
    CHAR16** strings;
    UINTN stringCount;
};

struct HiiPackageSet {
    EFI_HII_HANDLE handle;
    EFI_GUID guid;
    HiiLanguage* languages;
    UINTN languageCount;
    // The string packages back to back, without the zero headers that ended their runs.
    UINT8* originalStrings;
    UINTN originalStringsSize;
    // The whole IFR package with its header; null when the handle has no forms.
    UINT8* ifrPackage;
    UINTN ifrPackageSize;
};

// A set holding copies of the packages of a list that CheckPackageList accepted; font packages
// are left to the glyph store. EFI_INVALID_PARAMETER when two string packages name the same
// language, EFI_OUT_OF_RESOURCES when memory is short; nothing is kept on failure.
[[nodiscard]] EFI_STATUS CreatePackageSet(EFI_HII_PACKAGES* packages, EFI_HII_HANDLE handle,
                                          HiiPackageSet** set);

void FreePackageSet(HiiPackageSet** set);

// Rebuilds the languages from the string packages as they were registered.
[[nodiscard]] EFI_STATUS LoadLanguages(HiiPackageSet* set);
void FreeLanguages(HiiPackageSet* set);

// Tokens run from 0 to the highest count of any language.
UINTN TokenCount(const HiiPackageSet* set);
