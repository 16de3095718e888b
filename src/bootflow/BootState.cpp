#include "bootflow/BootState.h"

BOOLEAN EnterSetupRequested;
UINT32 StartPageIndex;
UINT32 RequestedFlow;
BOOLEAN ForcedSetupFlow;
BOOLEAN BootScreenActive = TRUE;
UINT32 AccessLevel;
UINT8 UserAccessLevel;
UINT16 ConfigJumperMode;
BOOLEAN ResetRequired;
EFI_EVENT HotKeyTimer;
BOOLEAN HotKeyTimerRetired;
BOOLEAN SetupEntryPrepared;
BOOLEAN SerialRedirectionEnabled;
