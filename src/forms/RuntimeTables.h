// The run-time tables: each time the forms browser starts, the stored pages are bound to the form
// packages actually installed, pages are built from the IFR of installed form sets that have no
// matching stored pages, and the current-table references are pointed at the result.
#pragma once

#include "efi/framework/Ifr.h"
#include "forms/FormPackageList.h"
#include "forms/IfrWalk.h"

// Lists the installed form packages, binds or builds every page and installs the tables. The
// status of listing the packages, or EFI_OUT_OF_RESOURCES; on failure the current references
// still point at the stored tables.
[[nodiscard]] EFI_STATUS BuildRuntimeTables();

// Packages given by the caller instead of the forms database, for building pages without one (the
// board compiler, tests): takes the pool buffers (each pointer is cleared), makes entry i with
// handle i + 1 and adds the main-page links, as listing the database would. The pages are then
// built with BuildFormSetPages and put together with AssembleTables (TableBuilder.h).
constexpr UINTN FORM_PACKAGE_HANDLE_LIMIT = 0xFFFF;
[[nodiscard]] EFI_STATUS AdoptFormPackages(UINT8** packages, const UINTN* sizes, UINTN count);

// The entry's form-set op (package + 6); null for an index past the list or an entry without a
// package.
EFI_IFR_FORM_SET* FormSetOpOf(UINTN index);

// The form-set op of the first installed entry with that handle; the main-page links are not
// searched.
EFI_IFR_FORM_SET* FindPackageByHandle(EFI_HII_HANDLE handle);

// The bytes of the first installed package with that handle; empty when there is none.
IfrSpan PackageExtentOfHandle(EFI_HII_HANDLE handle);

// The bytes from `at` to the end of the IFR buffer that holds it: the package of the handle, the
// main-page links or a generated list item's copy. Empty when none holds it, so that a reader
// never follows an op pointer past the bytes it was taken from.
IfrSpan IfrBytesFrom(EFI_HII_HANDLE handle, UINT64 at);

// Index of the first installed, non-empty package whose form set has the GUID, class and
// subclass and holds a form with that id; FormPackageCount - 1 (the main-page links) when none.
UINTN FindFormPackage(const EFI_GUID* guid, UINT16 formClass, UINT16 formSubclass,
                      EFI_FORM_ID formId);

// Writes a reference op to entry k's form set into the main-page links, at the slot of the next
// link; its address, or null when the links have no room or entry k no form-set op.
const UINT8* AppendMainPageLinkOp(UINTN k);
