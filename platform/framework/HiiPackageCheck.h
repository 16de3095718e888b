// Validation of the packages NewPack receives, before anything is copied, and the accessors that
// read them. Packages come at any alignment (a string package follows the odd length of the one
// before it), so every field is read byte by byte.
#pragma once

#include "efi/framework/Hii.h"

inline UINT16 ReadUint16(const UINT8* bytes) {
    return static_cast<UINT16>(bytes[0] | bytes[1] << 8);
}

inline UINT32 ReadUint32(const UINT8* bytes) {
    return static_cast<UINT32>(bytes[0]) | static_cast<UINT32>(bytes[1]) << 8 |
           static_cast<UINT32>(bytes[2]) << 16 | static_cast<UINT32>(bytes[3]) << 24;
}

inline const UINT8* PackBytes(const EFI_HII_PACK_HEADER* package) {
    return reinterpret_cast<const UINT8*>(package);
}

inline UINT32 PackLength(const UINT8* pack) {
    return ReadUint32(pack);
}
inline UINT16 PackType(const UINT8* pack) {
    return ReadUint16(pack + 4);
}

// True when a NUL-terminated UTF-16 string starts at offset and ends inside the pack; its
// length in characters, without the NUL, goes to *characters.
bool StringFits(const UINT8* pack, UINTN packLength, UINTN offset, UINTN* characters);

// Offset of token's string in a string pack, 0 when the language has no text for it.
inline UINT32 StringOffset(const UINT8* pack, UINTN token) {
    return ReadUint32(pack + sizeof(EFI_HII_STRING_PACK) + token * sizeof(RELOFST));
}

// A run of string packs, one per language, ended by a header of length 0: every pack well
// formed, with at least one string. *runSize counts the packs without the end header.
[[nodiscard]] EFI_STATUS CheckStringRun(const UINT8* run, UINTN* runSize);

// The bytes of a run that CheckStringRun accepted, without its end header.
UINTN StringRunSize(const UINT8* run);

// An IFR package whose ops each take at least their own header and end with the package.
[[nodiscard]] EFI_STATUS CheckIfrPackage(const UINT8* pack);

// A font package whose glyph counts fit its length.
[[nodiscard]] EFI_STATUS CheckFontPackage(const UINT8* pack);

// Every package of the list well formed, at most one IFR package among them.
[[nodiscard]] EFI_STATUS CheckPackageList(EFI_HII_PACKAGES* packages);
