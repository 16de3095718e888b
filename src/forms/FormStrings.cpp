/*
 * Fetches, measures and stores HII strings, and fetches form packages and handle lists, through a
 * protocol bound on first use. Fetches take two calls: the first, with length 0, learns the size,
 * and the second fills a buffer of that size. Widths come from the protocol's string test, whose
 * byte totals are divided by the bytes per cell. Failures reach the caller as null, 0 or an
 * invalid token instead of a status.
 */
#include "forms/FormStrings.h"

#include "boot/LanguageTable.h"
#include "console/Strings.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/SetupData.h"

EFI_HII_PROTOCOL* HiiProtocol = nullptr;

// NewString reads a language of three spaces as every language of the package.
static CHAR16 EveryLanguage[] = u"   ";

EFI_STATUS BindHii() {
    if (HiiProtocol != nullptr) {
        return EFI_SUCCESS;
    }
    VOID* interface = nullptr;
    // A failed lookup leaves `HiiProtocol` null, so the next call that needs it tries again.
    EFI_STATUS status = BootServices->LocateProtocol(&EFI_HII_PROTOCOL_GUID, nullptr, &interface);
    if (!EFI_ERROR(status)) {
        HiiProtocol = static_cast<EFI_HII_PROTOCOL*>(interface);
    }
    return status;
}

static EFI_HII_HANDLE MapStringHandle(EFI_HII_HANDLE handle) {
    return handle == OWN_STRINGS_HANDLE ? DriverStringsHandle : handle;
}

// A fetched string must end inside the buffer the protocol filled, or callers would read past it.
static bool EndsWithin(const CHAR16* string, UINTN bytes) {
    // Only whole characters inside the filled bytes are looked at: of 7 bytes, the first three
    // characters.
    for (UINTN i = 0; i < bytes / sizeof(CHAR16); i++) {
        if (string[i] == 0) {
            return true;
        }
    }
    return false;
}

CHAR16* GetHiiString(EFI_HII_HANDLE handle, STRING_REF token, const CHAR16* language) {
    if (BindHii() != EFI_SUCCESS) {
        return nullptr;
    }
    CHAR16* languageText = const_cast<CHAR16*>(language);
    UINTN length = 0;
    EFI_STATUS status = HiiProtocol->GetString(HiiProtocol, MapStringHandle(handle), token, TRUE,
                                               languageText, &length, nullptr);
    // A call with length 0 is expected to answer that the buffer is too small; any other status,
    // success included, counts as no string.
    if (status != EFI_BUFFER_TOO_SMALL) {
        return nullptr;
    }
    CHAR16* string = static_cast<CHAR16*>(AllocateBuffer(length));
    if (string == nullptr) {
        return nullptr;
    }
    // A separate variable, because the protocol overwrites it and the allocated size is still
    // needed for the check below.
    UINTN filled = length;
    status = HiiProtocol->GetString(HiiProtocol, MapStringHandle(handle), token, TRUE, languageText,
                                    &filled, string);
    // FreeAndClear leaves `string` null, so the shared return also gives the failure answer.
    if (EFI_ERROR(status) || filled > length || !EndsWithin(string, filled)) {
        FreeAndClear(&string);
    }
    return string;
}

CHAR16* GetFormString(EFI_HII_HANDLE handle, STRING_REF token) {
    return GetHiiString(handle, token, nullptr);
}

// One TestString call from `index`; returns where the protocol stopped, never before `index` and
// never past the NUL at `length`, so that a faulty protocol cannot stall or overrun the walk.
static UINT32 TestFrom(const CHAR16* text, UINT32 index, UINT32 length, UINTN* total) {
    UINT32 stop = index;
    UINT32 size = 0;
    HiiProtocol->TestString(HiiProtocol, const_cast<CHAR16*>(text), &stop, &size);
    *total += size;
    if (stop < index) {
        return index;
    }
    return stop > length ? length : stop;
}

UINTN MeasureText(const CHAR16* text) {
    if (text == nullptr || BindHii() != EFI_SUCCESS) {
        return 0;
    }
    UINTN length = StrLength(text);
    // TestString works with 32-bit indexes, so a longer text cannot be walked.
    if (length > 0xFFFFFFFFu) {
        return 0;
    }
    UINTN total = 0;
    UINT32 index = 0;
    // Each test stops at the end or at a character without a glyph, which is stepped over before
    // testing resumes. For four characters of which the third has no glyph, the tests start at 0
    // and 3, and three narrow glyphs give 57 bytes. The step also guarantees progress when a test
    // stops where it began.
    while (text[index] != 0) {
        index = TestFrom(text, index, static_cast<UINT32>(length), &total);
        if (text[index] == 0) {
            break;
        }
        index++;
    }
    return total;
}

// Measures the character as a text of its own: 19 bytes give 1 cell, 38 give 2, and no glyph gives
// 0.
static UINTN CharacterCells(CHAR16 character) {
    CHAR16 single[2] = {character, 0};
    return MeasureText(single) / GLYPH_BYTES_PER_CELL;
}

UINTN CharsThatFit(const CHAR16* text, UINTN columns) {
    UINTN used = 0;
    UINTN count = 0;
    for (; text != nullptr && text[count] != 0; count++) {
        UINTN cells = CharacterCells(text[count]);
        // Stops at the first character that would overflow, even if a narrower one follows: with 5
        // columns and three wide characters the answer is 2. Characters of 0 cells still count
        // once the columns are full.
        if (used + cells > columns) {
            break;
        }
        used += cells;
    }
    return count;
}

bool IsWideChar(CHAR16 character) {
    return CharacterCells(character) == 2;
}

UINTN FormStringCells(EFI_HII_HANDLE handle, STRING_REF token) {
    CHAR16* string = GetFormString(handle, token);
    if (string == nullptr) {
        return 0;
    }
    UINTN cells = MeasureText(string) / GLYPH_BYTES_PER_CELL;
    FreeAndClear(&string);
    return cells;
}

STRING_REF SetHiiString(EFI_HII_HANDLE handle, STRING_REF token, const CHAR16* text) {
    if (BindHii() != EFI_SUCCESS || text == nullptr) {
        return INVALID_STRING_TOKEN;
    }
    // NewString takes the token through this variable and puts its answer there, so a 0 comes back
    // as the new string's token.
    STRING_REF reference = token;
    EFI_STATUS status = HiiProtocol->NewString(HiiProtocol, EveryLanguage, handle, &reference,
                                               const_cast<CHAR16*>(text));
    return EFI_ERROR(status) ? INVALID_STRING_TOKEN : reference;
}

STRING_REF AddHiiString(EFI_HII_HANDLE handle, const CHAR16* text) {
    return SetHiiString(handle, 0, text);
}

STRING_REF SetHiiStringForLanguages(EFI_HII_HANDLE handle, STRING_REF token, const CHAR16* text) {
    STRING_REF result = token;
    // Without a language table nothing is stored and the given token is returned. With token 0
    // each pass creates another string, and the result is the last answer that was not 0.
    for (UINTN i = 0; LanguageTable != nullptr && i < LanguageCount; i++) {
        STRING_REF stored = SetHiiString(handle, token, text);
        if (stored != token) {
            result = stored;
        }
    }
    return result;
}

UINT8* GetFormPackage(EFI_HII_HANDLE handle, EFI_FORM_ID formId, UINTN* size) {
    if (BindHii() != EFI_SUCCESS) {
        return nullptr;
    }
    UINTN length = 0;
    EFI_STATUS status = HiiProtocol->GetForms(HiiProtocol, handle, formId, &length, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL) {
        return nullptr;
    }
    UINT8* package = static_cast<UINT8*>(AllocateBuffer(length));
    if (package == nullptr) {
        return nullptr;
    }
    UINTN filled = length;
    status = HiiProtocol->GetForms(HiiProtocol, handle, formId, &filled, package);
    // Stored before the status is checked, so a caller must test the returned pointer, not the
    // size, for success.
    if (size != nullptr) {
        *size = filled;
    }
    if (EFI_ERROR(status) || filled > length) {
        FreeAndClear(&package);
    }
    return package;
}

// The count doubles as the protocol's byte length, as the database's callers pass it: a failed
// first call leaves it as the protocol reported.
EFI_HII_HANDLE* GetHiiHandles(UINT16* count) {
    *count = 0;
    if (BindHii() != EFI_SUCCESS) {
        return nullptr;
    }
    // The count is in bytes up to the final division: three 2-byte handles are reported as 6,
    // which becomes 3.
    EFI_STATUS status = HiiProtocol->FindHandles(HiiProtocol, count, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL) {
        return nullptr;
    }
    // Kept because the second call overwrites `*count`, and the result must not exceed what was
    // allocated.
    UINT16 length = *count;
    EFI_HII_HANDLE* handles = static_cast<EFI_HII_HANDLE*>(AllocateBuffer(length));
    if (handles == nullptr) {
        return nullptr;
    }
    status = HiiProtocol->FindHandles(HiiProtocol, count, handles);
    if (EFI_ERROR(status) || *count > length) {
        *count = 0;
        FreeAndClear(&handles);
        return nullptr;
    }
    *count /= sizeof(EFI_HII_HANDLE);
    return handles;
}
