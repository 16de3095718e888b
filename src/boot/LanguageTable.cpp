/*
 * Replaces the previous table with a new one: the old names and entries are freed, the codes are
 * read, and an entry is filled from each three-byte code. The two globals change together, so a
 * null table goes with a count of 0. The buffer of codes is borrowed while the entries are filled
 * and is released last.
 */
#include "boot/LanguageTable.h"

#include "boot/Variables.h"
#include "console/Print.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"
#include "forms/FormStrings.h"
#include "forms/SetupData.h"

LanguageEntry* LanguageTable;
UINTN LanguageCount;

namespace {

constexpr UINTN LANGUAGE_CODE_LENGTH = 3;
// Token 1 of the driver's own strings holds, in each language, that language's own name.
constexpr STRING_REF LANGUAGE_NAME_TOKEN = 1;
constexpr UINT8 DEFAULT_LANGUAGE[LANGUAGE_CODE_LENGTH] = {'e', 'n', 'g'};

void ReleaseLanguageTable() {
    // The names go first, because the pointers to them lie in the table that is freed after the
    // loop.
    for (UINTN i = 0; LanguageTable != nullptr && i < LanguageCount; i++) {
        FreeAndClear(&LanguageTable[i].name);
    }
    FreeAndClear(&LanguageTable);
    LanguageCount = 0;
}

void FillEntry(LanguageEntry* entry, const UINT8* code) {
    CopyBytes(entry->code, code, LANGUAGE_CODE_LENGTH);
    PrintToBuffer(entry->unicodeCode, 8, u"%c%c%c", static_cast<CHAR16>(code[0]),
                  static_cast<CHAR16>(code[1]), static_cast<CHAR16>(code[2]));
    entry->name = GetHiiString(OWN_STRINGS_HANDLE, LANGUAGE_NAME_TOKEN, entry->unicodeCode);
    entry->token = AddHiiString(DriverStringsHandle, entry->name);
}

} // namespace

void BuildLanguageTable() {
    ReleaseLanguageTable();
    UINTN size = 0;
    UINT8* codes = ReadVariable(u"LangCodes", &EFI_GLOBAL_VARIABLE, nullptr, &size);
    const UINT8* source = codes;
    // The division drops a partial code at the end: 7 bytes give 2 languages, and 2 bytes give 0,
    // which selects the default.
    UINTN count = size / LANGUAGE_CODE_LENGTH;
    if (codes == nullptr || count == 0) {
        source = DEFAULT_LANGUAGE;
        count = 1;
    }
    UINTN tableSize = 0;
    if (CheckedMultiply(count, sizeof(LanguageEntry), &tableSize)) {
        LanguageTable = static_cast<LanguageEntry*>(AllocateZeroedBuffer(tableSize));
    }
    if (LanguageTable != nullptr) {
        LanguageCount = count;
        for (UINTN i = 0; i < count; i++) {
            FillEntry(&LanguageTable[i], source + i * LANGUAGE_CODE_LENGTH);
        }
    }
    FreeAndClear(&codes);
}
