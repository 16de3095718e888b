// The board's form sets, installed in the Framework HII database as the board's drivers would
// install them at boot: each form set's IFR package with its string packages, under one handle
// named by the form set's GUID.
#pragma once

#include "efi/SimpleFileSystem.h"

// Installs every <Name>.ifr of the folder with its <Name>.strings, in folder order. A form set
// whose files are missing or refused by the database is reported and skipped; the result is
// the first such failure, or EFI_SUCCESS.
[[nodiscard]] EFI_STATUS InstallBoardForms(EFI_FILE_PROTOCOL* root, const CHAR16* folderPath);
