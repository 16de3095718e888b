// The IFR form packages installed in the forms database, one entry per handle that has forms,
// plus one synthetic entry last for the main page's links. Filled each time the forms browser
// starts and released with the run-time tables.
#pragma once

#include "efi/framework/Hii.h"

struct FormPackageEntry {
    // The 6-byte Framework package header, then the form set's ops; owned by the entry.
    UINT8* package;
    // 0 when fetching the package failed.
    EFI_HII_HANDLE handle;
    UINT16 formClass;
    UINT32 reserved0;
    UINT64 size;
    // 1 once the package's pages exist in the run-time tables.
    UINT8 built;
    UINT8 reserved1;
    UINT16 formSubclass;
    UINT32 reserved2;
};
static_assert(sizeof(FormPackageEntry) == 32);
static_assert(offsetof(FormPackageEntry, handle) == 8);
static_assert(offsetof(FormPackageEntry, formClass) == 10);
static_assert(offsetof(FormPackageEntry, size) == 16);
static_assert(offsetof(FormPackageEntry, built) == 24);
static_assert(offsetof(FormPackageEntry, formSubclass) == 26);

// Framework package header: a 32-bit length and a 16-bit type.
constexpr UINTN FORM_PACKAGE_HEADER_SIZE = 6;

// FormPackageCount entries; FormPackageHandles holds the installed handles in the same order,
// one fewer than the entries.
extern FormPackageEntry* FormPackageList;
extern UINTN FormPackageCount;
extern EFI_HII_HANDLE* FormPackageHandles;

// Frees every entry's package, the list and the handle array, and sets the count to 0.
void ReleaseFormPackageList();
