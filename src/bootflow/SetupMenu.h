// One run of the setup menu: its data refreshed from the installed form packages, the defaults and
// the store, and released again on the way out.
#pragma once

#include "efi/Status.h"

EFI_STATUS RunSetupMenu();

// Builds the run-time tables, the defaults and CurrentValues with the defaults as fallback; the
// first failure is the result.
EFI_STATUS RefreshFormData();
