// Framework HII 0.92: the human-interface database of strings, fonts and IFR form packages,
// addressed by 16-bit handles and 16-bit string tokens.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

// Declares the byte layouts and the function table through which drivers hand strings, fonts and
// forms to a shared database and read them back. A caller builds packages that start with the
// common header, puts their addresses behind an EFI_HII_PACKAGES record and passes that to
// NewPack, which gives back a handle through its last argument. Calls about one set of packages,
// such as GetString, GetForms and UpdateForm, then take that handle. Records that are package
// bytes are packed, while those passed as call arguments keep their natural alignment; the
// static_asserts hold both layouts in place.
inline constexpr EFI_GUID EFI_HII_PROTOCOL_GUID = {
    0xEA816D2C, 0xCEE5, 0x4F02, {0x99, 0xB5, 0xD3, 0x90, 0x5C, 0xBB, 0xD0, 0x77}};

// These are plain aliases, so the compiler accepts a STRING_REF where an EFI_HII_HANDLE,
// EFI_FORM_ID or EFI_FORM_LABEL is wanted. Check the argument order by hand in calls that take
// several of them, such as GetString and UpdateForm.
typedef UINT16 EFI_HII_HANDLE;
typedef UINT16 STRING_REF;
typedef UINT32 RELOFST;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_FORM_LABEL;
typedef CHAR16* EFI_STRING;

// Every package starts with this header; Length counts the header itself.
#pragma pack(push, 1)
struct EFI_HII_PACK_HEADER {
    UINT32 Length;
    UINT16 Type;
};
#pragma pack(pop)
// Without packing, the 4-byte alignment of Length would round the size up to 8 and shift every
// field that follows the header in the package records.
static_assert(sizeof(EFI_HII_PACK_HEADER) == 6);
static_assert(offsetof(EFI_HII_PACK_HEADER, Type) == 4);

// These go in EFI_HII_PACK_HEADER.Type and tell a reader which record the header belongs to, so
// test Type before casting a header pointer to a larger record.
constexpr UINT16 EFI_HII_FONT = 1;
constexpr UINT16 EFI_HII_STRING = 2;
constexpr UINT16 EFI_HII_IFR = 3;
constexpr UINT16 EFI_HII_KEYBOARD = 4;
constexpr UINT16 EFI_HII_HANDLES = 5;
constexpr UINT16 EFI_HII_VARIABLE = 6;
constexpr UINT16 EFI_HII_DEVICE_PATH = 7;

// One string package per language, packed back to back; a header of Length 0 ends the run.
// The RELOFST fields and the NumStringPointers offsets that follow the record count from the
// start of the package; each offset leads to a NUL-terminated UTF-16 string, the one of the
// token equal to its position.
#pragma pack(push, 1)
struct EFI_HII_STRING_PACK {
    // The offset table starts right after the record, at byte 22, with 4 bytes per entry counted
    // from 0. The offset for token 5 is therefore at 22 + 5 x 4 = 42, and the text lies that many
    // bytes from Header, not from the table. A token must be below NumStringPointers before it is
    // used as an index.
    EFI_HII_PACK_HEADER Header;
    RELOFST LanguageNameString;
    RELOFST PrintableLanguageName;
    UINT32 NumStringPointers;
    UINT32 Attributes;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_STRING_PACK) == 22);
static_assert(offsetof(EFI_HII_STRING_PACK, LanguageNameString) == 6);
static_assert(offsetof(EFI_HII_STRING_PACK, PrintableLanguageName) == 10);
static_assert(offsetof(EFI_HII_STRING_PACK, NumStringPointers) == 14);
static_assert(offsetof(EFI_HII_STRING_PACK, Attributes) == 18);

// The form set's IFR ops follow the header, starting with the form-set op.
#pragma pack(push, 1)
struct EFI_HII_IFR_PACK {
    EFI_HII_PACK_HEADER Header;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_IFR_PACK) == 6);

// Glyph cells are 8 x 19 pixels (narrow) or 16 x 19 (wide); one byte per row and column of 8
// pixels, the leftmost pixel in bit 7.
constexpr UINTN GLYPH_WIDTH = 8;
// Sizes the glyph bitmaps below, so changing it changes the package format and trips the size
// asserts.
constexpr UINTN GLYPH_HEIGHT = 19;

constexpr UINT8 EFI_GLYPH_NON_SPACING = 0x01;
constexpr UINT8 EFI_GLYPH_WIDE = 0x02;

// Control characters inside Framework strings: every character after NARROW_CHAR is drawn narrow,
// after WIDE_CHAR wide, until the other marker. Neither takes a cell of its own.
constexpr CHAR16 NARROW_CHAR = 0xFFF0;
// The markers are ordinary CHAR16 units in the text, so a character count is not a width.
// WIDE_CHAR followed by two letters is three units long but draws 2 x 16 = 32 pixels.
constexpr CHAR16 WIDE_CHAR = 0xFFF1;

#pragma pack(push, 1)
struct EFI_NARROW_GLYPH {
    CHAR16 UnicodeWeight;
    UINT8 Attributes;
    UINT8 GlyphCol1[GLYPH_HEIGHT];
};

// GlyphCol1 holds the left 8 pixels and GlyphCol2 the right 8. Pixel x = 10 of row 3 is in
// GlyphCol2[3], at bit 7 - (10 - 8) = 5. Pad brings the 41 bytes in use up to 44, twice the size
// of a narrow glyph.
struct EFI_WIDE_GLYPH {
    CHAR16 UnicodeWeight;
    UINT8 Attributes;
    UINT8 GlyphCol1[GLYPH_HEIGHT];
    UINT8 GlyphCol2[GLYPH_HEIGHT];
    UINT8 Pad[3];
};

// NumberOfNarrowGlyphs narrow glyphs follow the record, then NumberOfWideGlyphs wide ones.
struct EFI_HII_FONT_PACK {
    // Finding the wide glyphs needs the narrow count first: with 3 narrow glyphs they start at
    // byte 10 + 3 x 22 = 76.
    EFI_HII_PACK_HEADER Header;
    UINT16 NumberOfNarrowGlyphs;
    UINT16 NumberOfWideGlyphs;
};
#pragma pack(pop)
static_assert(sizeof(EFI_NARROW_GLYPH) == 22);
static_assert(offsetof(EFI_NARROW_GLYPH, Attributes) == 2);
static_assert(offsetof(EFI_NARROW_GLYPH, GlyphCol1) == 3);
static_assert(sizeof(EFI_WIDE_GLYPH) == 44);
static_assert(offsetof(EFI_WIDE_GLYPH, GlyphCol1) == 3);
static_assert(offsetof(EFI_WIDE_GLYPH, GlyphCol2) == 22);
static_assert(offsetof(EFI_WIDE_GLYPH, Pad) == 41);
static_assert(sizeof(EFI_HII_FONT_PACK) == 10);
static_assert(offsetof(EFI_HII_FONT_PACK, NumberOfNarrowGlyphs) == 6);
static_assert(offsetof(EFI_HII_FONT_PACK, NumberOfWideGlyphs) == 8);

#pragma pack(push, 1)
struct EFI_HII_VARIABLE_PACK {
    EFI_HII_PACK_HEADER Header;
    // Sits at byte 6 because of the packing, so it is not aligned as an EFI_GUID normally is; copy
    // it out rather than keep a plain EFI_GUID pointer to it.
    EFI_GUID VariableGuid;
    UINT32 VariableNameLength;
    UINT16 VariableId;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_VARIABLE_PACK) == 28);
static_assert(offsetof(EFI_HII_VARIABLE_PACK, VariableGuid) == 6);
static_assert(offsetof(EFI_HII_VARIABLE_PACK, VariableNameLength) == 22);
static_assert(offsetof(EFI_HII_VARIABLE_PACK, VariableId) == 26);

// Only the link is a naturally aligned record; the VariablePack it points to is packed.
// GetDefaultImage hands back the head of such a list.
struct EFI_HII_VARIABLE_PACK_LIST {
    EFI_HII_VARIABLE_PACK_LIST* NextVariablePack;
    EFI_HII_VARIABLE_PACK* VariablePack;
};
static_assert(sizeof(EFI_HII_VARIABLE_PACK_LIST) == 16);

// What NewPack receives: NumberOfPackages pointers to package headers follow the record, so one
// package makes a 24-byte record.
struct EFI_HII_PACKAGES {
    UINTN NumberOfPackages;
    EFI_GUID* GuidId;
};
static_assert(sizeof(EFI_HII_PACKAGES) == 16);
static_assert(offsetof(EFI_HII_PACKAGES, GuidId) == 8);

// Gives the bytes to allocate for the record plus its pointer array: three packages need 16 + 3 x
// 8 = 40. Allocating sizeof(EFI_HII_PACKAGES) alone leaves no room for the pointers.
constexpr UINTN HiiPackagesSize(UINTN numberOfPackages) {
    return sizeof(EFI_HII_PACKAGES) + numberOfPackages * sizeof(EFI_HII_PACK_HEADER*);
}
static_assert(HiiPackagesSize(1) == 24);

// Adding 1 to the pointer steps over the 16-byte record to the first package pointer. Nothing is
// checked here: packages must not be null, and the block must be HiiPackagesSize bytes for the
// number of entries written.
inline EFI_HII_PACK_HEADER** HiiPackageList(EFI_HII_PACKAGES* packages) {
    return reinterpret_cast<EFI_HII_PACK_HEADER**>(packages + 1);
}

// Blue comes first in memory, so read as a little-endian UINT32 the pixel is 0x00RRGGBB when
// Reserved is 0.
struct EFI_UGA_PIXEL {
    UINT8 Blue;
    UINT8 Green;
    UINT8 Red;
    UINT8 Reserved;
};
static_assert(sizeof(EFI_UGA_PIXEL) == 4);

// Unpacked, so padding follows both BOOLEANs: FormCallbackHandle moves up to byte 8 and FormValue
// to byte 18. The handle is stored as an integer, as in EFI_IFR_FORM_SET, and needs a cast. Data
// is a byte pointer because IFR ops vary in length and are unaligned; step through them by each
// op's Length.
struct EFI_HII_UPDATE_DATA {
    BOOLEAN FormSetUpdate;
    EFI_PHYSICAL_ADDRESS FormCallbackHandle;
    BOOLEAN FormUpdate;
    UINT16 FormValue;
    STRING_REF FormTitle;
    UINT16 DataCount;
    UINT8* Data;
};
static_assert(sizeof(EFI_HII_UPDATE_DATA) == 32);
static_assert(offsetof(EFI_HII_UPDATE_DATA, FormCallbackHandle) == 8);
static_assert(offsetof(EFI_HII_UPDATE_DATA, FormValue) == 18);
static_assert(offsetof(EFI_HII_UPDATE_DATA, DataCount) == 22);
static_assert(offsetof(EFI_HII_UPDATE_DATA, Data) == 24);

// Keyboard layouts are part of the protocol's signature only; a key is named by its position.
typedef UINT32 EFI_KEY;

struct EFI_KEY_DESCRIPTOR {
    EFI_KEY Key;
    CHAR16 Unicode;
    CHAR16 ShiftedUnicode;
    CHAR16 AltGrUnicode;
    CHAR16 ShiftedAltGrUnicode;
    UINT16 Modifier;
};
// The fields take 14 bytes; the 4-byte alignment of Key adds 2 at the end, which keeps arrays of
// descriptors aligned.
static_assert(sizeof(EFI_KEY_DESCRIPTOR) == 16);

// Declared ahead because the function types below take a This pointer to the table that is itself
// built from them.
struct EFI_HII_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_HII_NEW_PACK)(EFI_HII_PROTOCOL* This, EFI_HII_PACKAGES* Packages,
                                             EFI_HII_HANDLE* Handle);
typedef EFI_STATUS(EFIAPI* EFI_HII_REMOVE_PACK)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle);
// The length is a UINT16 here and in GetLine, but a UINTN in ExportDatabase, GetString and
// GetForms. A variable of the wrong width, forced through a cast, would be read or written past
// its end.
typedef EFI_STATUS(EFIAPI* EFI_HII_FIND_HANDLES)(EFI_HII_PROTOCOL* This, UINT16* HandleBufferLength,
                                                 EFI_HII_HANDLE* Handle);
typedef EFI_STATUS(EFIAPI* EFI_HII_EXPORT)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                           UINTN* BufferSize, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_HII_TEST_STRING)(EFI_HII_PROTOCOL* This, CHAR16* StringToTest,
                                                UINT32* FirstMissing, UINT32* GlyphBufferSize);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_GLYPH)(EFI_HII_PROTOCOL* This, CHAR16* Source, UINT16* Index,
                                              UINT8** GlyphBuffer, UINT16* BitWidth,
                                              UINT32* InternalStatus);
// One narrow glyph expands to 8 x 19 = 152 pixels, or 608 bytes of BltBuffer, and a wide one to
// 304 pixels, or 1216 bytes.
typedef EFI_STATUS(EFIAPI* EFI_HII_GLYPH_TO_BLT)(EFI_HII_PROTOCOL* This, UINT8* GlyphBuffer,
                                                 EFI_UGA_PIXEL Foreground, EFI_UGA_PIXEL Background,
                                                 UINTN Count, UINTN Width, UINTN Height,
                                                 EFI_UGA_PIXEL* BltBuffer);
// Reference is a pointer, unlike Token in GetString, so that a token can come back to the caller.
typedef EFI_STATUS(EFIAPI* EFI_HII_NEW_STRING)(EFI_HII_PROTOCOL* This, CHAR16* Language,
                                               EFI_HII_HANDLE Handle, STRING_REF* Reference,
                                               CHAR16* NewString);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_PRI_LANGUAGES)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                                      EFI_STRING* LanguageString);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_SEC_LANGUAGES)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                                      CHAR16* PrimaryLanguage,
                                                      EFI_STRING* LanguageString);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_STRING)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                               STRING_REF Token, BOOLEAN Raw,
                                               CHAR16* LanguageString, UINTN* BufferLength,
                                               EFI_STRING StringBuffer);
typedef EFI_STATUS(EFIAPI* EFI_HII_RESET_STRINGS)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_LINE)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                             STRING_REF Token, UINT16* Index, UINT16 LineWidth,
                                             CHAR16* LanguageString, UINT16* BufferLength,
                                             EFI_STRING StringBuffer);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_FORMS)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                              EFI_FORM_ID FormId, UINTN* BufferLength,
                                              UINT8* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_DEFAULT_IMAGE)(
    EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle, UINTN DefaultMask,
    EFI_HII_VARIABLE_PACK_LIST** VariablePackList);
// Label is matched with the LabelId of an EFI_IFR_LABEL op, so the form must already contain that
// label for ops to be placed there.
typedef EFI_STATUS(EFIAPI* EFI_HII_UPDATE_FORM)(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                                EFI_FORM_LABEL Label, BOOLEAN AddData,
                                                EFI_HII_UPDATE_DATA* Data);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_KEYBOARD_LAYOUT)(EFI_HII_PROTOCOL* This,
                                                        UINT16* DescriptorCount,
                                                        EFI_KEY_DESCRIPTOR* Descriptor);

// Callers reach each service by its slot, so the order is a binary contract: adding, removing or
// swapping a member makes separately built drivers call the wrong function. The asserts below
// check the total and several slots, not every one; two neighbours such as GetPrimaryLanguages and
// GetSecondaryLanguages could be swapped without tripping them.
struct EFI_HII_PROTOCOL {
    EFI_HII_NEW_PACK NewPack;
    EFI_HII_REMOVE_PACK RemovePack;
    EFI_HII_FIND_HANDLES FindHandles;
    EFI_HII_EXPORT ExportDatabase;
    EFI_HII_TEST_STRING TestString;
    EFI_HII_GET_GLYPH GetGlyph;
    EFI_HII_GLYPH_TO_BLT GlyphToBlt;
    EFI_HII_NEW_STRING NewString;
    EFI_HII_GET_PRI_LANGUAGES GetPrimaryLanguages;
    EFI_HII_GET_SEC_LANGUAGES GetSecondaryLanguages;
    EFI_HII_GET_STRING GetString;
    EFI_HII_RESET_STRINGS ResetStrings;
    EFI_HII_GET_LINE GetLine;
    EFI_HII_GET_FORMS GetForms;
    EFI_HII_GET_DEFAULT_IMAGE GetDefaultImage;
    EFI_HII_UPDATE_FORM UpdateForm;
    EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
};
static_assert(sizeof(EFI_HII_PROTOCOL) == 17 * 8);
static_assert(offsetof(EFI_HII_PROTOCOL, TestString) == 4 * 8);
static_assert(offsetof(EFI_HII_PROTOCOL, GetGlyph) == 5 * 8);
static_assert(offsetof(EFI_HII_PROTOCOL, NewString) == 7 * 8);
static_assert(offsetof(EFI_HII_PROTOCOL, GetString) == 10 * 8);
static_assert(offsetof(EFI_HII_PROTOCOL, GetForms) == 13 * 8);
static_assert(offsetof(EFI_HII_PROTOCOL, GetKeyboardLayout) == 16 * 8);
