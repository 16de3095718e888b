// The boot-time hot keys: F2 asks for setup, F10 the boot menu, F12 a network boot, F7 an update.
#pragma once

#include "efi/Status.h"

// The default of PollHotKeysHook; both arguments are ignored. Reads every pending key.
EFI_STATUS PollHotKeys(VOID* event, VOID* context);

// Whether F2 may ask for setup: always without a user password or with full access, otherwise as
// far as the user's access byte allows.
bool SetupHotKeyAllowed();

// Asks for setup once and says so on the boot-time screen.
void RequestSetup();
