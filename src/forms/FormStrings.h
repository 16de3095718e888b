// The one layer through which the driver reaches the Framework HII protocol for strings and
// forms: binding the protocol, fetching strings and form packages into new buffers, measuring
// texts in screen cells, and creating or replacing strings. Every buffer returned here is a new
// pool allocation that the caller frees.
#pragma once

#include "efi/framework/Hii.h"

// The bound HII protocol; null until BindHii succeeds, then kept for the life of the driver.
extern EFI_HII_PROTOCOL* HiiProtocol;

// The protocol's glyph-buffer bytes per cell: TestString reports 19 per narrow glyph and 38 per
// wide one.
constexpr UINTN GLYPH_BYTES_PER_CELL = 19;

// Token value that the string-setting routines answer on any failure.
constexpr STRING_REF INVALID_STRING_TOKEN = 0xFFFF;

// EFI_SUCCESS at once when bound; otherwise the status of locating the protocol.
EFI_STATUS BindHii();

// The string in its raw form (narrow and wide markers kept) in the language given, or in the
// database's current language for null; handle OWN_STRINGS_HANDLE reads the driver's own
// strings. Null when there is no protocol, no such string or no memory.
CHAR16* GetHiiString(EFI_HII_HANDLE handle, STRING_REF token, const CHAR16* language);
CHAR16* GetFormString(EFI_HII_HANDLE handle, STRING_REF token);

// The text's glyph-buffer size, GLYPH_BYTES_PER_CELL per cell; characters without a glyph add
// nothing. 0 without the protocol.
UINTN MeasureText(const CHAR16* text);

// True when the text takes at most `cells` cells, as MeasureText counts them; measures no further
// than it needs to know.
bool TextFitsCells(const CHAR16* text, UINTN cells);

// How many leading characters of the text take at most `columns` cells together.
UINTN CharsThatFit(const CHAR16* text, UINTN columns);

// True when each of the first `count` code units (at most ALL_NARROW_LARGEST_RUN, none a NUL) is a character whose
// glyph takes one cell, as IsWideChar and CharsThatFit measure it alone: one protocol call for a
// run of them. False for any marker among them, and when unsure.
constexpr UINTN ALL_NARROW_LARGEST_RUN = 64;
bool AllNarrow(const CHAR16* characters, UINTN count);

// True when the character's glyph takes two cells.
bool IsWideChar(CHAR16 character);

// Cells the string takes; 0 when it cannot be fetched.
UINTN FormStringCells(EFI_HII_HANDLE handle, STRING_REF token);

// Stores the text under the token in every language of the handle's package (token 0 makes a new
// string); returns the token the database reports, or INVALID_STRING_TOKEN on any failure. The
// handle is passed as it is: callers give real handles.
STRING_REF SetHiiString(EFI_HII_HANDLE handle, STRING_REF token, const CHAR16* text);
STRING_REF AddHiiString(EFI_HII_HANDLE handle, const CHAR16* text);

// SetHiiString once per entry of the language table; the result is the given token, or the last
// answer that differed from it.
STRING_REF SetHiiStringForLanguages(EFI_HII_HANDLE handle, STRING_REF token, const CHAR16* text);

// The form set's IFR package (form id 0: the whole package with its header); the length the
// protocol reported is stored through `size` once the second call has been made.
UINT8* GetFormPackage(EFI_HII_HANDLE handle, EFI_FORM_ID formId, UINTN* size);

// The installed HII handles and their count.
EFI_HII_HANDLE* GetHiiHandles(UINT16* count);
