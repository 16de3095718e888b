#include "platform/framework/HiiDatabase.h"

#include "core/Memory.h"
#include "platform/framework/HiiForms.h"
#include "platform/framework/HiiPackageCheck.h"
#include "platform/framework/HiiStrings.h"

namespace {

// 0 is no handle, and the driver reads 0xFFFF as its own strings; FindHandles reports the
// handles' byte length in 16 bits.
constexpr EFI_HII_HANDLE LAST_HANDLE = 0xFFFE;
// With 2-byte handles this is 32767, whose 65534 bytes still fit the 16-bit length.
constexpr UINTN MOST_HANDLES = 0xFFFF / sizeof(EFI_HII_HANDLE);

// Packages of other types are skipped here, and the first font package that cannot be added ends
// the loop with its error.
EFI_STATUS AddFonts(HiiDatabase* database, EFI_HII_PACKAGES* packages) {
    for (UINTN i = 0; i < packages->NumberOfPackages; i++) {
        const EFI_HII_PACK_HEADER* package = HiiPackageList(packages)[i];
        if (PackType(PackBytes(package)) != EFI_HII_FONT) {
            continue;
        }
        EFI_STATUS status = AddFontPackage(&database->glyphs, package);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS AppendSet(HiiDatabase* database, HiiPackageSet* set) {
    UINTN count = database->setCount;
    // The array grows by one entry at a time. For the first set, sets is null and count is 0, as
    // the zeroed allocation left them.
    HiiPackageSet** grown = static_cast<HiiPackageSet**>(ReallocateBuffer(
        database->sets, count * sizeof(HiiPackageSet*), (count + 1) * sizeof(HiiPackageSet*)));
    if (grown == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    // The database's fields change only after the larger array exists, so setCount does not run
    // ahead of the entries.
    grown[count] = set;
    database->sets = grown;
    database->setCount = count + 1;
    return EFI_SUCCESS;
}

// Everything is checked before anything is kept, so a malformed package leaves no trace.
EFI_STATUS EFIAPI HiiNewPack(EFI_HII_PROTOCOL* This, EFI_HII_PACKAGES* Packages,
                             EFI_HII_HANDLE* Handle) {
    if (This == nullptr || Handle == nullptr || EFI_ERROR(CheckPackageList(Packages))) {
        return EFI_INVALID_PARAMETER;
    }
    HiiDatabase* database = DatabaseOf(This);
    // These are separate limits: handles are not reused after a removal, so the numbers can run
    // out while few sets are registered. If 3 is the last handle given out and it is removed, the
    // next set still gets 4.
    if (database->lastHandle >= LAST_HANDLE || database->setCount >= MOST_HANDLES) {
        return EFI_OUT_OF_RESOURCES;
    }
    HiiPackageSet* set = nullptr;
    EFI_STATUS status =
        CreatePackageSet(Packages, static_cast<EFI_HII_HANDLE>(database->lastHandle + 1), &set);
    if (EFI_ERROR(status)) {
        return status;
    }
    status = AddFonts(database, Packages);
    if (!EFI_ERROR(status)) {
        // Appending is the last step that can fail, so on the error path below the set is not in
        // the array and can be freed here.
        status = AppendSet(database, set);
    }
    if (EFI_ERROR(status)) {
        FreePackageSet(&set);
        return status;
    }
    // The number is used up only now; a call that failed earlier leaves it for the next one.
    database->lastHandle = set->handle;
    *Handle = set->handle;
    return EFI_SUCCESS;
}

// Glyphs a package added stay: text of other handles may be drawn with them.
EFI_STATUS EFIAPI HiiRemovePack(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle) {
    // A null This gives a null database, which skips the loop and ends in EFI_INVALID_PARAMETER,
    // the same answer as for an unknown handle.
    HiiDatabase* database = This == nullptr ? nullptr : DatabaseOf(This);
    for (UINTN i = 0; database != nullptr && i < database->setCount; i++) {
        if (database->sets[i]->handle == Handle) {
            FreePackageSet(&database->sets[i]);
            // The entries behind the freed one move down, which keeps the array dense and in
            // registration order. With four sets and i = 1, after is 2; for the last entry it is
            // 0.
            UINTN after = database->setCount - i - 1;
            CopyBytes(&database->sets[i], &database->sets[i + 1], after * sizeof(HiiPackageSet*));
            database->setCount -= 1;
            return EFI_SUCCESS;
        }
    }
    return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI HiiFindHandles(EFI_HII_PROTOCOL* This, UINT16* HandleBufferLength,
                                 EFI_HII_HANDLE* Handle) {
    if (This == nullptr || HandleBufferLength == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    HiiDatabase* database = DatabaseOf(This);
    // HiiNewPack's limit of MOST_HANDLES keeps this cast from cutting off the length.
    UINT16 needed = static_cast<UINT16>(database->setCount * sizeof(EFI_HII_HANDLE));
    if (needed == 0) {
        *HandleBufferLength = 0;
        return EFI_NOT_FOUND;
    }
    // The length is tested before Handle, so a caller can ask for the size with length 0 and a
    // null Handle: three sets then give EFI_BUFFER_TOO_SMALL and a length of 6.
    if (*HandleBufferLength < needed) {
        *HandleBufferLength = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (Handle == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    for (UINTN i = 0; i < database->setCount; i++) {
        Handle[i] = database->sets[i]->handle;
    }
    *HandleBufferLength = needed;
    return EFI_SUCCESS;
}

// Nothing in the system exports the database, breaks strings into lines, reads default images,
// updates forms at run time or asks for keyboard layouts.
EFI_STATUS EFIAPI HiiExportDatabase(EFI_HII_PROTOCOL*, EFI_HII_HANDLE, UINTN*, VOID*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiGetLine(EFI_HII_PROTOCOL*, EFI_HII_HANDLE, STRING_REF, UINT16*, UINT16,
                             CHAR16*, UINT16*, EFI_STRING) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiGetDefaultImage(EFI_HII_PROTOCOL*, EFI_HII_HANDLE, UINTN,
                                     EFI_HII_VARIABLE_PACK_LIST**) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiUpdateForm(EFI_HII_PROTOCOL*, EFI_HII_HANDLE, EFI_FORM_LABEL, BOOLEAN,
                                EFI_HII_UPDATE_DATA*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiGetKeyboardLayout(EFI_HII_PROTOCOL*, UINT16*, EFI_KEY_DESCRIPTOR*) {
    return EFI_UNSUPPORTED;
}

// The initialisers are positional, so their order must follow the members of EFI_HII_PROTOCOL. Two
// functions of the same type in swapped places would still compile.
constexpr EFI_HII_PROTOCOL HII_MEMBERS = {HiiNewPack,
                                          HiiRemovePack,
                                          HiiFindHandles,
                                          HiiExportDatabase,
                                          HiiTestString,
                                          HiiGetGlyph,
                                          HiiGlyphToBlt,
                                          HiiNewString,
                                          HiiGetPrimaryLanguages,
                                          HiiGetSecondaryLanguages,
                                          HiiGetString,
                                          HiiResetStrings,
                                          HiiGetLine,
                                          HiiGetForms,
                                          HiiGetDefaultImage,
                                          HiiUpdateForm,
                                          HiiGetKeyboardLayout};

} // namespace

EFI_STATUS CreateHiiDatabase(const HiiFont& font, HiiDatabase** database) {
    // Zeroed memory is the empty state: no sets, and lastHandle 0, which makes 1 the first handle.
    HiiDatabase* created = static_cast<HiiDatabase*>(AllocateZeroedBuffer(sizeof(HiiDatabase)));
    if (created == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    created->Protocol = HII_MEMBERS;
    created->glyphs.font = &font;
    *database = created;
    return EFI_SUCCESS;
}

void DestroyHiiDatabase(HiiDatabase** database) {
    // A database already destroyed, or never made, is left alone; the database argument itself
    // must not be null.
    if (*database == nullptr) {
        return;
    }
    // The sets go before the array that points to them, and the structure goes last because it
    // holds both the array and the glyph store.
    for (UINTN i = 0; i < (*database)->setCount; i++) {
        FreePackageSet(&(*database)->sets[i]);
    }
    FreeAndClear(&(*database)->sets);
    FreeGlyphStore(&(*database)->glyphs);
    FreeAndClear(database);
}

// The set still belongs to the database, and the pointer is good only until the handle is removed
// or the database is destroyed. Handle 0 finds nothing, since numbering starts at 1.
HiiPackageSet* FindPackageSet(HiiDatabase* database, EFI_HII_HANDLE handle) {
    for (UINTN i = 0; i < database->setCount; i++) {
        if (database->sets[i]->handle == handle) {
            return database->sets[i];
        }
    }
    return nullptr;
}

UINTN HiiStringCount(const HiiDatabase* database) {
    UINTN tokens = 0;
    for (UINTN i = 0; i < database->setCount; i++) {
        tokens += TokenCount(database->sets[i]);
    }
    return tokens;
}
