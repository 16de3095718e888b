// The platform's languages, as offered by the language question and stored by the language
// variable as a three-letter code. Built from "LangCodes" at each run of the boot manager.
#pragma once

#include "efi/Base.h"

struct LanguageEntry {
    // Three ASCII letters as they stand in "LangCodes"; the byte after them stays 0.
    CHAR8 code[3];
    UINT8 reserved0;
    // The same code in UTF-16 with its NUL, the form the HII string calls take.
    CHAR16 unicodeCode[4];
    UINT32 reserved1;
    // The language's printable name, owned by the table; null when the strings lack it.
    CHAR16* name;
    // Token of that name in the driver's own string package.
    UINT16 token;
    UINT8 reserved2[6];
};
static_assert(sizeof(LanguageEntry) == 32);
static_assert(offsetof(LanguageEntry, unicodeCode) == 4);
static_assert(offsetof(LanguageEntry, name) == 16);
static_assert(offsetof(LanguageEntry, token) == 24);

// An entry's index is its position; the language variable's browser-side value is that index.
extern LanguageEntry* LanguageTable;
extern UINTN LanguageCount;

// Rebuilds the table from "LangCodes"; without that variable the one language is "eng". A table
// that cannot be allocated leaves LanguageTable null and LanguageCount 0.
void BuildLanguageTable();
