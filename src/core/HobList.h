// The hand-off blocks the earlier boot phase leaves in memory, found through the configuration
// table. The list carries no size of its own, so every walk is bounded and stops at a HOB whose
// length could not hold its header.
#pragma once

#include "efi/Hob.h"

// The first HOB of the list, or null when the configuration table has none.
EFI_HOB_GENERIC_HEADER* HobListStart();

// The boot mode of the phase-handoff HOB that starts the list; 0 (full configuration) when the
// list is missing or starts with another HOB.
EFI_BOOT_MODE HobBootMode();

// The first GUID-extension HOB with that name, searched from the list start to the end-of-list
// HOB; null when there is none.
EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID* name);
