// Binding the stored pages to the installed form packages: each stored page is copied into the
// run-time tables, bound to its form set's package when that package is installed and still the
// one the page was produced from, or left unbound; a package that no longer matches gets pages
// built from its IFR in place of the stored ones.
#pragma once

#include "efi/Base.h"

// Whether the installed package of entry k is the one its stored pages were produced from.
bool PackageMatchesStoredPages(UINTN k);

// Copies every stored page with its controls into the table builder, the main page first, and
// remembers the index each copy gets.
void BindStoredPages();

// Once the tables are installed: the stored pages' copies take their new page index, and their
// parents, reference targets and the main page's links are turned from stored indexes into
// run-time ones. A stored page that was dropped for pages built from its IFR is replaced by the
// built page of the same form (the main page when there is none). Releases what BindStoredPages
// remembered; with `apply` false (the tables were not installed) nothing is changed.
void RenumberStoredPages(bool apply);
