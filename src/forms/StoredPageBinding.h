// Binding the stored pages to the installed form packages: each stored page is copied into the
// run-time tables, bound to its form set's package when that package is installed and still the
// one the page was produced from, or left unbound; a package that no longer matches gets pages
// built from its IFR in place of the stored ones.
#pragma once

#include "efi/Base.h"

// Whether the installed package of entry k is the one its stored pages were produced from.
bool PackageMatchesStoredPages(UINTN k);

// Copies every stored page with its controls into the table builder, the main page first.
void BindStoredPages();
