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

// Code units handed to one TestString call. The protocol reads the width markers from the
// string's start up to where it is asked to begin, so testing a long text in place after each
// character without a glyph would walk its start again every time; bounded slices keep the walk
// linear and let a caller stop measuring once it knows enough.
constexpr UINTN TEST_SLICE_UNITS = 64;

static bool WidthAfter(const CHAR16* text, UINTN count, bool wide) {
    for (UINTN i = 0; i < count; i++) {
        wide = text[i] == WIDE_CHAR ? true : text[i] == NARROW_CHAR ? false : wide;
    }
    return wide;
}

// One TestString call on a copy of up to TEST_SLICE_UNITS code units of the text, led by the
// marker of the width in force; adds the size reported and returns how many code units of the
// text it has dealt with: up to the slice's end, or past the character without a glyph. A faulty
// protocol's stop is kept inside the slice, so the walk always moves on.
static UINTN TestSlice(const CHAR16* text, bool wide, UINTN* total) {
    CHAR16 slice[TEST_SLICE_UNITS + 2];
    slice[0] = wide ? WIDE_CHAR : NARROW_CHAR;
    UINTN count = 0;
    for (; count < TEST_SLICE_UNITS && text[count] != 0; count++) {
        slice[count + 1] = text[count];
    }
    slice[count + 1] = 0;
    UINT32 stop = 0;
    UINT32 size = 0;
    HiiProtocol->TestString(HiiProtocol, slice, &stop, &size);
    *total += size;
    UINTN tested = stop < 1 ? 0 : stop > count ? count : stop - 1;
    return tested < count ? tested + 1 : count;
}

// The text's glyph-buffer size, or some size above `limit` once the text has been measured that
// far.
static UINTN MeasureUpTo(const CHAR16* text, UINTN limit) {
    if (text == nullptr || BindHii() != EFI_SUCCESS) {
        return 0;
    }
    UINTN total = 0;
    bool wide = false;
    for (UINTN index = 0; text[index] != 0 && total <= limit;) {
        UINTN consumed = TestSlice(text + index, wide, &total);
        wide = WidthAfter(text + index, consumed, wide);
        index += consumed;
    }
    return total;
}

UINTN MeasureText(const CHAR16* text) {
    return MeasureUpTo(text, ~static_cast<UINTN>(0));
}

bool TextFitsCells(const CHAR16* text, UINTN cells) {
    UINTN bound = 0;
    // Past the largest size there is, every text fits.
    if (!CheckedAdd(cells, 1, &bound) || !CheckedMultiply(bound, GLYPH_BYTES_PER_CELL, &bound)) {
        return true;
    }
    UINTN limit = bound - 1;
    return MeasureUpTo(text, limit) <= limit;
}

bool AllNarrow(const CHAR16* characters, UINTN count) {
    if (count > ALL_NARROW_LARGEST_RUN || BindHii() != EFI_SUCCESS) {
        return false;
    }
    CHAR16 slice[ALL_NARROW_LARGEST_RUN + 2];
    slice[0] = NARROW_CHAR;
    CopyBytes(slice + 1, characters, count * sizeof(CHAR16));
    slice[count + 1] = 0;
    UINT32 stop = 0;
    UINT32 size = 0;
    HiiProtocol->TestString(HiiProtocol, slice, &stop, &size);
    // Each character alone takes 19 bytes, 38 or stops the walk, and a marker adds none.
    return stop == count + 1 && size == count * GLYPH_BYTES_PER_CELL;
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
