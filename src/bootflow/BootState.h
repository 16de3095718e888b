// Boot-time state shared by the boot-time flow, the boot-time screens and the forms browser.
#pragma once

#include "efi/Base.h"

extern BOOLEAN EnterSetupRequested;
// Page index the menu opens at; 0 means the default page.
extern UINT32 StartPageIndex;
// Boot flow chosen by a hot key; 0 for none.
extern UINT32 RequestedFlow;
extern BOOLEAN ForcedSetupFlow;
// The boot-time message services are available until the time-out wait ends.
extern BOOLEAN BootScreenActive;
// 0 no password given, 1 user password given, 2 full access.
extern UINT32 AccessLevel;
extern UINT8 UserAccessLevel;
// Non-zero while the configuration jumper is in its configure position.
extern UINT16 ConfigJumperMode;
extern BOOLEAN ResetRequired;
// The periodic hot-key poll of the boot-time screens; closed when the boot manager takes over.
extern EFI_EVENT HotKeyTimer;
// The boot manager has closed HotKeyTimer and polls the hot keys in its own wait from then on.
extern BOOLEAN HotKeyTimerRetired;
extern BOOLEAN SetupEntryPrepared;
// Serial-over-LAN redirection is on ("EnableSOL").
extern BOOLEAN SerialRedirectionEnabled;
