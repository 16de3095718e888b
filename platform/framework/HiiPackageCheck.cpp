/*
 * Decides whether a package list can be taken in, without changing it. CheckPackageList walks the
 * list and sends each package by its type to a string, IFR, font or generic check, and the first
 * failure ends the walk. Each check works against the length the package itself declares. Later
 * code leans on the result: the copying in CreatePackageSet, the op walk behind HiiGetForms and
 * the glyph reads in AddFontPackage don't repeat these bounds checks.
 */
#include "platform/framework/HiiPackageCheck.h"

#include "core/Memory.h"
#include "platform/framework/HiiPackageSet.h"

namespace {

constexpr UINTN STRING_PACK_HEADER_SIZE = sizeof(EFI_HII_STRING_PACK);

// End of the offset table that follows the string pack header; 0 when the table does not fit.
UINTN StringTableEnd(const UINT8* pack, UINTN packLength) {
    UINT32 count = ReadUint32(pack + offsetof(EFI_HII_STRING_PACK, NumStringPointers));
    UINTN tableSize = 0;
    UINTN tableEnd = 0;
    // A pack with no strings is refused along with one whose table overflows or runs past the
    // pack. So a registered language starts with at least one token, and the first token
    // HiiNewString adds is never 0, the value that asks it for a new string.
    if (count == 0 || !CheckedMultiply(count, sizeof(RELOFST), &tableSize) ||
        !CheckedAdd(STRING_PACK_HEADER_SIZE, tableSize, &tableEnd) || tableEnd > packLength) {
        return 0;
    }
    return tableEnd;
}

// Strings live after the offset table; one that starts inside the header or the table is a
// corrupted offset even when it happens to meet a NUL.
bool StringAfterTable(const UINT8* pack, UINTN packLength, UINTN tableEnd, UINTN offset,
                      UINTN* characters) {
    return offset >= tableEnd && StringFits(pack, packLength, offset, characters);
}

// The codes string must hold whole three-character codes and at least one of them: "engfra" has 6
// characters and passes, "engl" has 4 and fails. SamePrimaryLanguage and FindLanguage compare the
// first three characters without checking the length again. The printable name only has to end
// inside the pack, so it may be empty.
bool LanguageNamesFit(const UINT8* pack, UINTN packLength, UINTN tableEnd) {
    UINTN characters = 0;
    UINT32 codes = ReadUint32(pack + offsetof(EFI_HII_STRING_PACK, LanguageNameString));
    if (!StringAfterTable(pack, packLength, tableEnd, codes, &characters) || characters == 0 ||
        characters % LANGUAGE_CODE_LENGTH != 0) {
        return false;
    }
    UINT32 printable = ReadUint32(pack + offsetof(EFI_HII_STRING_PACK, PrintableLanguageName));
    return StringAfterTable(pack, packLength, tableEnd, printable, &characters);
}

EFI_STATUS CheckStringPack(const UINT8* pack) {
    UINTN packLength = PackLength(pack);
    // The length comes first, so that the header fields read below lie inside the pack. It also
    // rules out tiny lengths that would make a run's next pack start inside this header.
    if (packLength < STRING_PACK_HEADER_SIZE || PackType(pack) != EFI_HII_STRING) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN tableEnd = StringTableEnd(pack, packLength);
    if (tableEnd == 0 || !LanguageNamesFit(pack, packLength, tableEnd)) {
        return EFI_INVALID_PARAMETER;
    }
    UINT32 count = ReadUint32(pack + offsetof(EFI_HII_STRING_PACK, NumStringPointers));
    for (UINTN token = 0; token < count; token++) {
        UINT32 offset = StringOffset(pack, token);
        UINTN characters = 0;
        // Offset 0 means the language has no text for the token, so it passes unchecked;
        // LoadLanguage leaves that entry null.
        if (offset != 0 && !StringAfterTable(pack, packLength, tableEnd, offset, &characters)) {
            return EFI_INVALID_PARAMETER;
        }
    }
    return EFI_SUCCESS;
}

// These types get no check of their contents, only of the type range and the header length.
// CreatePackageSet copies nothing from them.
EFI_STATUS CheckOtherPackage(const UINT8* pack) {
    UINT16 type = PackType(pack);
    if (type < EFI_HII_KEYBOARD || type > EFI_HII_DEVICE_PATH) {
        return EFI_INVALID_PARAMETER;
    }
    return PackLength(pack) >= sizeof(EFI_HII_PACK_HEADER) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS CheckPackage(const UINT8* pack, UINTN* ifrCount) {
    UINTN runSize = 0;
    switch (PackType(pack)) {
    case EFI_HII_STRING:
        return CheckStringRun(pack, &runSize);
    case EFI_HII_IFR:
        *ifrCount += 1;
        // The count covers the whole list, so a second IFR package fails here whatever it
        // contains. CopyIfrPackage has one place to keep a package and relies on this.
        return *ifrCount > 1 ? EFI_INVALID_PARAMETER : CheckIfrPackage(pack);
    case EFI_HII_FONT:
        return CheckFontPackage(pack);
    default:
        return CheckOtherPackage(pack);
    }
}

} // namespace

// Steps two bytes at a time until a zero character. With offset 20 and the NUL at 26, the length
// is (26 - 20) / 2 = 3. An offset at or past the end, or a last odd byte, ends the loop with
// false, and *characters is then left unset.
bool StringFits(const UINT8* pack, UINTN packLength, UINTN offset, UINTN* characters) {
    for (UINTN at = offset; RangeFits(at, sizeof(CHAR16), packLength); at += sizeof(CHAR16)) {
        if (ReadUint16(pack + at) == 0) {
            *characters = (at - offset) / sizeof(CHAR16);
            return true;
        }
    }
    return false;
}

// Each pack is checked before its length is used to reach the next, so the walk can't follow a
// length that CheckStringPack refused. *runSize is written only when the whole run is well formed;
// a run that is just the end header leaves it 0 and fails.
EFI_STATUS CheckStringRun(const UINT8* run, UINTN* runSize) {
    UINTN total = 0;
    for (const UINT8* pack = run; PackLength(pack) != 0; pack += PackLength(pack)) {
        EFI_STATUS status = CheckStringPack(pack);
        if (EFI_ERROR(status)) {
            return status;
        }
        if (!CheckedAdd(total, PackLength(pack), &total)) {
            return EFI_INVALID_PARAMETER;
        }
    }
    *runSize = total;
    return total == 0 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

// Adds without an overflow check because CheckStringRun has already formed the same sum.
UINTN StringRunSize(const UINT8* run) {
    UINTN total = 0;
    for (const UINT8* pack = run; PackLength(pack) != 0; pack += PackLength(pack)) {
        total += PackLength(pack);
    }
    return total;
}

EFI_STATUS CheckIfrPackage(const UINT8* pack) {
    UINTN packLength = PackLength(pack);
    if (packLength < sizeof(EFI_HII_IFR_PACK) || PackType(pack) != EFI_HII_IFR) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN offset = sizeof(EFI_HII_IFR_PACK);
    while (offset < packLength) {
        if (packLength - offset < 2) {
            return EFI_INVALID_PARAMETER;
        }
        UINT8 opLength = pack[offset + 1];
        // An op length below 2 would not cover its own header, and 0 would keep this loop and
        // NextOp in place forever. With 4 bytes left, a length of 4 ends the package exactly and 6
        // is refused.
        if (opLength < 2 || opLength > packLength - offset) {
            return EFI_INVALID_PARAMETER;
        }
        offset += opLength;
    }
    return EFI_SUCCESS;
}

EFI_STATUS CheckFontPackage(const UINT8* pack) {
    UINTN packLength = PackLength(pack);
    if (packLength < sizeof(EFI_HII_FONT_PACK) || PackType(pack) != EFI_HII_FONT) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN narrowBytes = 0;
    UINTN wideBytes = 0;
    UINTN needed = 0;
    if (!CheckedMultiply(ReadUint16(pack + offsetof(EFI_HII_FONT_PACK, NumberOfNarrowGlyphs)),
                         sizeof(EFI_NARROW_GLYPH), &narrowBytes) ||
        !CheckedMultiply(ReadUint16(pack + offsetof(EFI_HII_FONT_PACK, NumberOfWideGlyphs)),
                         sizeof(EFI_WIDE_GLYPH), &wideBytes) ||
        !CheckedAdd(narrowBytes, wideBytes, &needed) ||
        !CheckedAdd(needed, sizeof(EFI_HII_FONT_PACK), &needed)) {
        return EFI_INVALID_PARAMETER;
    }
    // A package longer than its glyphs need is accepted; AddFontPackage finds both tables from the
    // counts and ignores the rest.
    return needed <= packLength ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Must succeed before CreatePackageSet sees the list, since that reads each entry without testing
// it for null.
EFI_STATUS CheckPackageList(EFI_HII_PACKAGES* packages) {
    if (packages == nullptr || packages->NumberOfPackages == 0) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN ifrCount = 0;
    for (UINTN i = 0; i < packages->NumberOfPackages; i++) {
        const EFI_HII_PACK_HEADER* package = HiiPackageList(packages)[i];
        if (package == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        EFI_STATUS status = CheckPackage(PackBytes(package), &ifrCount);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    return EFI_SUCCESS;
}
