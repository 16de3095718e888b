/*
 * Turns an accepted package list into the private copy a handle owns, and takes it apart again.
 * CreatePackageSet first copies the raw string packs into one block and the IFR package into
 * another, then LoadLanguages parses the string block into a table of separately allocated strings
 * for each language. The raw block stays unchanged beside those tables, so the languages can be
 * freed and loaded again without the caller's list. A set starts zeroed, which lets the free
 * functions work on one that is only partly built.
 */
#include "platform/framework/HiiPackageSet.h"

#include "core/Memory.h"
#include "platform/framework/HiiPackageCheck.h"

namespace {

// A pool copy of the string at offset, which CheckStringRun has vouched for.
CHAR16* CopyPackString(const UINT8* pack, UINTN offset) {
    // The length is measured again because only the offset is stored in the pack. For "eng" it is
    // 3, so (3 + 1) * 2 = 8 bytes are copied, the NUL included.
    UINTN characters = 0;
    if (!StringFits(pack, PackLength(pack), offset, &characters)) {
        return nullptr;
    }
    UINTN size = (characters + 1) * sizeof(CHAR16);
    CHAR16* copy = static_cast<CHAR16*>(AllocateBuffer(size));
    if (copy != nullptr) {
        CopyBytes(copy, pack + offset, size);
    }
    return copy;
}

// Fills a zeroed entry. On failure it leaves what it has allocated in the entry, and LoadLanguages
// releases that through FreeLanguages.
EFI_STATUS LoadLanguage(const UINT8* pack, HiiLanguage* language) {
    language->codes =
        CopyPackString(pack, ReadUint32(pack + offsetof(EFI_HII_STRING_PACK, LanguageNameString)));
    language->printableName = CopyPackString(
        pack, ReadUint32(pack + offsetof(EFI_HII_STRING_PACK, PrintableLanguageName)));
    UINT32 count = ReadUint32(pack + offsetof(EFI_HII_STRING_PACK, NumStringPointers));
    language->strings = static_cast<CHAR16**>(AllocateZeroedBuffer(count * sizeof(CHAR16*)));
    if (language->codes == nullptr || language->printableName == nullptr ||
        language->strings == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    // Set only once the table exists, and before any string is copied, so that FreeLanguage covers
    // the strings loaded before a failure.
    language->stringCount = count;
    for (UINTN token = 0; token < count; token++) {
        UINT32 offset = StringOffset(pack, token);
        if (offset == 0) {
            continue;
        }
        language->strings[token] = CopyPackString(pack, offset);
        if (language->strings[token] == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
    }
    return EFI_SUCCESS;
}

void FreeLanguage(HiiLanguage* language) {
    FreeAndClear(&language->codes);
    FreeAndClear(&language->printableName);
    for (UINTN token = 0; language->strings != nullptr && token < language->stringCount; token++) {
        FreeAndClear(&language->strings[token]);
    }
    FreeAndClear(&language->strings);
    language->stringCount = 0;
}

// Both codes strings hold at least three characters, as LanguageNamesFit requires, so the
// fixed-size comparison stays inside them. Secondary codes don't count: "engfra" matches "eng" but
// not "fraeng".
bool SamePrimaryLanguage(const HiiLanguage& a, const HiiLanguage& b) {
    return CompareBytes(a.codes, b.codes, LANGUAGE_CODE_LENGTH * sizeof(CHAR16)) == 0;
}

// A language named twice would leave one of its packages unreachable.
bool RepeatsLanguage(const HiiPackageSet* set, UINTN index) {
    for (UINTN earlier = 0; earlier < index; earlier++) {
        if (SamePrimaryLanguage(set->languages[earlier], set->languages[index])) {
            return true;
        }
    }
    return false;
}

// Steps by each pack's own length, so a zero length would never end; the copied block holds none,
// because the runs are stored without their end headers. An empty block gives 0 without being
// read.
UINTN CountPacks(const UINT8* packs, UINTN size) {
    UINTN count = 0;
    for (UINTN offset = 0; offset < size; offset += PackLength(packs + offset)) {
        count++;
    }
    return count;
}

// Every string run of the list (which CheckPackageList accepted), copied back to back without its
// end header.
EFI_STATUS CopyStringRuns(HiiPackageSet* set, EFI_HII_PACKAGES* packages) {
    // The first pass sums the runs so that one allocation holds them all, and the second copies
    // them in list order.
    UINTN total = 0;
    for (UINTN i = 0; i < packages->NumberOfPackages; i++) {
        const UINT8* pack = PackBytes(HiiPackageList(packages)[i]);
        if (PackType(pack) == EFI_HII_STRING && !CheckedAdd(total, StringRunSize(pack), &total)) {
            return EFI_INVALID_PARAMETER;
        }
    }
    // A list without string packages is valid; its set has no languages and no tokens.
    if (total == 0) {
        return EFI_SUCCESS;
    }
    set->originalStrings = static_cast<UINT8*>(AllocateBuffer(total));
    if (set->originalStrings == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN i = 0; i < packages->NumberOfPackages; i++) {
        const UINT8* pack = PackBytes(HiiPackageList(packages)[i]);
        if (PackType(pack) == EFI_HII_STRING) {
            UINTN runSize = StringRunSize(pack);
            // originalStringsSize doubles as the write position: it starts at 0 in the zeroed set
            // and reaches total after the last run. Runs of 100 and 60 bytes land at offsets 0 and
            // 100.
            CopyBytes(set->originalStrings + set->originalStringsSize, pack, runSize);
            set->originalStringsSize += runSize;
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS CopyIfrPackage(HiiPackageSet* set, EFI_HII_PACKAGES* packages) {
    for (UINTN i = 0; i < packages->NumberOfPackages; i++) {
        const UINT8* pack = PackBytes(HiiPackageList(packages)[i]);
        if (PackType(pack) != EFI_HII_IFR) {
            continue;
        }
        set->ifrPackageSize = PackLength(pack);
        set->ifrPackage = static_cast<UINT8*>(AllocateBuffer(set->ifrPackageSize));
        if (set->ifrPackage == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
        CopyBytes(set->ifrPackage, pack, set->ifrPackageSize);
    }
    return EFI_SUCCESS;
}

} // namespace

// The steps run in this order because LoadLanguages reads the block that CopyStringRuns fills. The
// caller owns the set on success and releases it with FreePackageSet.
EFI_STATUS CreatePackageSet(EFI_HII_PACKAGES* packages, EFI_HII_HANDLE handle,
                            HiiPackageSet** set) {
    HiiPackageSet* created = static_cast<HiiPackageSet*>(AllocateZeroedBuffer(sizeof(**set)));
    if (created == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    created->handle = handle;
    if (packages->GuidId != nullptr) {
        created->guid = *packages->GuidId;
    }
    EFI_STATUS status = CopyStringRuns(created, packages);
    if (!EFI_ERROR(status)) {
        status = CopyIfrPackage(created, packages);
    }
    if (!EFI_ERROR(status)) {
        status = LoadLanguages(created);
    }
    if (EFI_ERROR(status)) {
        // Frees whatever the failed step and those before it left behind, and clears created, so
        // the caller gets null with the error.
        FreePackageSet(&created);
    }
    *set = created;
    return status;
}

void FreePackageSet(HiiPackageSet** set) {
    if (*set == nullptr) {
        return;
    }
    FreeLanguages(*set);
    FreeAndClear(&(*set)->originalStrings);
    FreeAndClear(&(*set)->ifrPackage);
    FreeAndClear(set);
}

// Expects a set whose languages are not loaded, since it overwrites the pointer to the table;
// HiiResetStrings calls FreeLanguages first for that reason.
EFI_STATUS LoadLanguages(HiiPackageSet* set) {
    UINTN count = CountPacks(set->originalStrings, set->originalStringsSize);
    if (count == 0) {
        return EFI_SUCCESS;
    }
    set->languages = static_cast<HiiLanguage*>(AllocateZeroedBuffer(count * sizeof(HiiLanguage)));
    if (set->languages == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    // The count is set before the entries are filled, so that FreeLanguages reaches the one that
    // failed. Entries not yet loaded are still zeroed.
    set->languageCount = count;
    const UINT8* pack = set->originalStrings;
    for (UINTN i = 0; i < count; i++, pack += PackLength(pack)) {
        EFI_STATUS status = LoadLanguage(pack, &set->languages[i]);
        // Only the entries up to this one are loaded, so each language is compared with the
        // earlier ones right after its own codes are in place.
        if (!EFI_ERROR(status) && RepeatsLanguage(set, i)) {
            status = EFI_INVALID_PARAMETER;
        }
        if (EFI_ERROR(status)) {
            FreeLanguages(set);
            return status;
        }
    }
    return EFI_SUCCESS;
}

void FreeLanguages(HiiPackageSet* set) {
    for (UINTN i = 0; set->languages != nullptr && i < set->languageCount; i++) {
        FreeLanguage(&set->languages[i]);
    }
    FreeAndClear(&set->languages);
    set->languageCount = 0;
}

// Languages can have tables of different sizes. With 5 and 8 strings the result is 8, and token 6
// is then valid for the handle although the first language has no entry for it.
UINTN TokenCount(const HiiPackageSet* set) {
    UINTN count = 0;
    for (UINTN i = 0; i < set->languageCount; i++) {
        if (set->languages[i].stringCount > count) {
            count = set->languages[i].stringCount;
        }
    }
    return count;
}
