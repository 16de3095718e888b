// Releases what one run of the forms browser built and hands the console back.
#pragma once

#include "efi/Status.h"

// Returns status unchanged, so a failure exit can end with `return ReleaseBrowserState(status)`.
EFI_STATUS ReleaseBrowserState(EFI_STATUS status);
