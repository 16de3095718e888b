/*
 * Serves the string calls of the HII protocol from the language tables of a package set. Each call
 * finds the set by its handle, picks one or more languages by their primary code, and then reads
 * or replaces entries in their token tables. Text goes out as copies, either into the caller's
 * buffer or in a new allocation the caller receives, and text coming in is cloned, so the tables
 * share no memory with callers. Edits touch only the tables, which is why HiiResetStrings can
 * restore the registered text.
 */
#include "platform/framework/HiiStrings.h"

#include "console/Strings.h"
#include "core/Memory.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/framework/HiiGlyphs.h"

namespace {

constexpr CHAR16 CURRENT_LANGUAGE[] = u"eng";
// A reference the driver reads as "no string", so never handed out as a token.
constexpr UINTN NO_TOKEN = 0xFFFF;

// Stops at the first NUL, so a short string such as "en" is refused without reading past its end,
// and FindLanguage can then compare three whole characters.
bool IsLanguageCode(const CHAR16* code) {
    for (UINTN i = 0; i < LANGUAGE_CODE_LENGTH; i++) {
        if (code[i] == 0) {
            return false;
        }
    }
    return true;
}

// A null pointer or three spaces names all languages at once. The comparison stops at the first
// mismatch, so a shorter string is not read past its NUL.
bool IsEveryLanguage(const CHAR16* code) {
    return code == nullptr || (code[0] == u' ' && code[1] == u' ' && code[2] == u' ');
}

// Only the primary code counts: callers pass either a bare code or a run of codes.
HiiLanguage* FindLanguage(HiiPackageSet* set, const CHAR16* code) {
    if (code == nullptr || !IsLanguageCode(code)) {
        return nullptr;
    }
    for (UINTN i = 0; i < set->languageCount; i++) {
        HiiLanguage* language = &set->languages[i];
        if (CompareBytes(language->codes, code, LANGUAGE_CODE_LENGTH * sizeof(CHAR16)) == 0) {
            return language;
        }
    }
    return nullptr;
}

// Tries the requested language, then CURRENT_LANGUAGE, then the first one registered. A handle
// with only "fra" therefore answers a request for "deu" in "fra". The result is null only when the
// set has no languages.
HiiLanguage* ReadingLanguage(HiiPackageSet* set, const CHAR16* requested) {
    HiiLanguage* language = FindLanguage(set, requested);
    if (language == nullptr) {
        language = FindLanguage(set, CURRENT_LANGUAGE);
    }
    if (language == nullptr && set->languageCount != 0) {
        language = &set->languages[0];
    }
    return language;
}

// Raw keeps the width markers for a caller that draws cells itself; cooked text drops them.
EFI_STATUS CopyOut(const CHAR16* text, BOOLEAN raw, UINTN* bufferLength, CHAR16* buffer) {
    // Counts first, so that a buffer that is too small is reported before anything is written. For
    // A, a wide marker and B, cooked text keeps 2 characters and needs (2 + 1) * 2 = 6 bytes,
    // while raw text needs 8.
    UINTN kept = 0;
    for (const CHAR16* at = text; *at != 0; at++) {
        kept += raw || !IsWidthMarker(*at) ? 1 : 0;
    }
    UINTN size = (kept + 1) * sizeof(CHAR16);
    if (*bufferLength < size) {
        *bufferLength = size;
        return EFI_BUFFER_TOO_SMALL;
    }
    // Tested after the size, so a caller may pass a null buffer with length 0 to learn how many
    // bytes it needs.
    if (buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    for (const CHAR16* at = text; *at != 0; at++) {
        if (raw || !IsWidthMarker(*at)) {
            *buffer++ = *at;
        }
    }
    *buffer = 0;
    *bufferLength = size;
    return EFI_SUCCESS;
}

// Clones the text before touching the table, so running out of memory leaves the language's old
// string in place.
EFI_STATUS SetLanguageString(HiiLanguage* language, UINTN token, const CHAR16* text) {
    CHAR16* copy = StrClone(text);
    if (copy == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    // The table grows just far enough to hold the token: with 3 entries and token 5 it becomes 6
    // long. The entries between count as having no text, so they must read as null, as must the
    // new slot that is freed below.
    if (token >= language->stringCount) {
        CHAR16** grown = static_cast<CHAR16**>(
            ReallocateBuffer(language->strings, language->stringCount * sizeof(CHAR16*),
                             (token + 1) * sizeof(CHAR16*)));
        if (grown == nullptr) {
            FreeAndClear(&copy);
            return EFI_OUT_OF_RESOURCES;
        }
        language->strings = grown;
        language->stringCount = token + 1;
    }
    FreeAndClear(&language->strings[token]);
    language->strings[token] = copy;
    return EFI_SUCCESS;
}

// The token to write: a new one for 0, otherwise one the package has.
EFI_STATUS TokenToWrite(const HiiPackageSet* set, STRING_REF reference, UINTN* token) {
    // The count is the highest of all languages, so a new token is unused in each of them. With
    // tables of 5 and 8 entries it is 8.
    UINTN count = TokenCount(set);
    if (reference != 0) {
        *token = reference;
        return reference < count ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }
    *token = count;
    // The last token handed out is 0xFFFE; at a count of 0xFFFF the next one would be NO_TOKEN, so
    // the call fails instead.
    return count < NO_TOKEN ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

} // namespace

EFI_STATUS EFIAPI HiiGetString(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle, STRING_REF Token,
                               BOOLEAN Raw, CHAR16* LanguageString, UINTN* BufferLength,
                               EFI_STRING StringBuffer) {
    if (This == nullptr || BufferLength == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    HiiPackageSet* set = FindPackageSet(DatabaseOf(This), Handle);
    // A set without languages has a token count of 0, so every token is refused here and
    // ReadingLanguage below has a language to return.
    if (set == nullptr || Token >= TokenCount(set)) {
        return EFI_INVALID_PARAMETER;
    }
    HiiLanguage* language = ReadingLanguage(set, LanguageString);
    // The token exists in some language but has no text in the chosen one. The other languages are
    // not searched for it.
    if (Token >= language->stringCount || language->strings[Token] == nullptr) {
        return EFI_NOT_FOUND;
    }
    return CopyOut(language->strings[Token], Raw, BufferLength, StringBuffer);
}

// A new string (token 0) goes to every language, so that it reads the same whichever language
// is current; an existing one changes in the languages named.
EFI_STATUS EFIAPI HiiNewString(EFI_HII_PROTOCOL* This, CHAR16* Language, EFI_HII_HANDLE Handle,
                               STRING_REF* Reference, CHAR16* NewString) {
    if (This == nullptr || Reference == nullptr || NewString == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    HiiPackageSet* set = FindPackageSet(DatabaseOf(This), Handle);
    if (set == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Tells the two null cases apart: with all languages meant, null is expected, while a named
    // language that the set lacks ends in EFI_NOT_FOUND, even when a new string is asked for.
    HiiLanguage* named = IsEveryLanguage(Language) ? nullptr : FindLanguage(set, Language);
    if (set->languageCount == 0 || (named == nullptr && !IsEveryLanguage(Language))) {
        return EFI_NOT_FOUND;
    }
    UINTN token = 0;
    EFI_STATUS status = TokenToWrite(set, *Reference, &token);
    for (UINTN i = 0; !EFI_ERROR(status) && i < set->languageCount; i++) {
        HiiLanguage* language = &set->languages[i];
        // For a new string the first test holds for each language, so a name given with it only
        // has to exist. *Reference must keep its value until the loop ends, which is why the token
        // is stored afterwards.
        if (*Reference == 0 || named == nullptr || named == language) {
            status = SetLanguageString(language, token, NewString);
        }
    }
    if (!EFI_ERROR(status)) {
        *Reference = static_cast<STRING_REF>(token);
    }
    return status;
}

// Discards the strings added or changed by HiiNewString, so tokens it handed out beyond the
// registered count are no longer valid. If loading fails, the handle is left without languages,
// and the raw packs remain for another try.
EFI_STATUS EFIAPI HiiResetStrings(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle) {
    HiiPackageSet* set = This == nullptr ? nullptr : FindPackageSet(DatabaseOf(This), Handle);
    if (set == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    FreeLanguages(set);
    return LoadLanguages(set);
}

EFI_STATUS EFIAPI HiiGetPrimaryLanguages(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                         EFI_STRING* LanguageString) {
    if (This == nullptr || LanguageString == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    HiiPackageSet* set = FindPackageSet(DatabaseOf(This), Handle);
    if (set == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (set->languageCount == 0) {
        return EFI_NOT_FOUND;
    }
    UINTN codeBytes = LANGUAGE_CODE_LENGTH * sizeof(CHAR16);
    // Room for one code per language and a final NUL, which the zeroed allocation supplies. Two
    // languages take 2 * 6 + 2 = 14 bytes and read as one string such as "engfra". The caller
    // receives the buffer; nothing here keeps a pointer to it.
    CHAR16* codes =
        static_cast<CHAR16*>(AllocateZeroedBuffer(set->languageCount * codeBytes + sizeof(CHAR16)));
    if (codes == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN i = 0; i < set->languageCount; i++) {
        CopyBytes(codes + i * LANGUAGE_CODE_LENGTH, set->languages[i].codes, codeBytes);
    }
    *LanguageString = codes;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiGetSecondaryLanguages(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                           CHAR16* PrimaryLanguage, EFI_STRING* LanguageString) {
    if (This == nullptr || LanguageString == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    HiiPackageSet* set = FindPackageSet(DatabaseOf(This), Handle);
    if (set == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // A null or too short code finds no language, so it gives EFI_NOT_FOUND and not
    // EFI_INVALID_PARAMETER.
    HiiLanguage* language = FindLanguage(set, PrimaryLanguage);
    if (language == nullptr) {
        return EFI_NOT_FOUND;
    }
    *LanguageString = StrClone(language->codes + LANGUAGE_CODE_LENGTH);
    // "engfraspa" yields "fraspa". The codes hold at least the primary one, so skipping three
    // characters lands at worst on the NUL, and a language without secondary codes succeeds with
    // an empty string.
    return *LanguageString == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}
