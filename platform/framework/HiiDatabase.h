// The Framework HII 0.92 database: string, form and font packages registered under handles
// 1, 2, ... in the order NewPack received them, served through EFI_HII_PROTOCOL. The same source
// serves the host firmware and the companion driver of the real firmware.
#pragma once

#include "efi/framework/Hii.h"
#include "platform/framework/HiiFont.h"
#include "platform/framework/HiiGlyphs.h"
#include "platform/framework/HiiPackageSet.h"

// The protocol comes first, so that every member finds its database from This.
struct HiiDatabase {
    EFI_HII_PROTOCOL Protocol;
    HiiPackageSet** sets;
    UINTN setCount;
    EFI_HII_HANDLE lastHandle;
    HiiGlyphStore glyphs;
};
static_assert(offsetof(HiiDatabase, Protocol) == 0);

// A new, empty database that draws and measures text with the given font (which it does not
// copy: the font outlives the database, as the built-in one does).
[[nodiscard]] EFI_STATUS CreateHiiDatabase(const HiiFont& font, HiiDatabase** database);

// Frees the database with everything registered in it and clears the pointer.
void DestroyHiiDatabase(HiiDatabase** database);

inline HiiDatabase* DatabaseOf(EFI_HII_PROTOCOL* protocol) {
    return reinterpret_cast<HiiDatabase*>(protocol);
}

// The packages of a handle, or null when the handle is not registered.
HiiPackageSet* FindPackageSet(HiiDatabase* database, EFI_HII_HANDLE handle);

// The tokens of every handle together: what the strings added since registration cost, for the
// tests and benches that watch the database grow.
UINTN HiiStringCount(const HiiDatabase* database);
