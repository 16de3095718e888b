// One boot attempt of the main loop: settle the legacy devices' priorities, refuse to boot with
// the configuration jumper in its configure position, optionally try UEFI boot first, and hand the
// highest-priority legacy device to the legacy BIOS; with nothing bootable, say so and halt.
#pragma once

#include "efi/Status.h"

// Returns only when the legacy BIOS, the ready-to-boot signal or the BBS table is missing (with
// that status) or when a legacy boot came back (EFI_SUCCESS).
EFI_STATUS AttemptBoot();

// Shows the message on a cleared text screen and reads keys for ever.
[[noreturn]] void ShowFatalBootMessage(const CHAR16* message);

// Starts the active UEFI options in BootOrder's order (each once), then the active ones it lacks,
// in list order; results are ignored. Inactive options, options of the application category and
// legacy groups are not started.
void StartAllUefiOptions();
void ConnectAllControllers();
void DisconnectTextOutputs();
