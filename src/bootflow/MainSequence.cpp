#include "bootflow/MainSequence.h"

#include "boot/BootAttempt.h"
#include "boot/BootOrder.h"
#include "boot/LanguageTable.h"
#include "boot/ValueCache.h"
#include "boot/Variables.h"
#include "bootflow/BootFlow.h"
#include "bootflow/BootScreens.h"
#include "bootflow/BootState.h"
#include "bootflow/HotKeys.h"
#include "bootflow/OsIndications.h"
#include "bootflow/SetupMenu.h"
#include "console/TimerEvents.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "forms/SetupData.h"

namespace {

constexpr UINT64 UNITS_PER_SECOND = 10000000;

VOID EFIAPI EndWait(EFI_EVENT, VOID* context) {
    *static_cast<volatile BOOLEAN*>(context) = TRUE;
}

// A flow another component asked for wins over the hot key; otherwise the hot key's flow is the
// one this boot takes.
void StoreRequestedFlow() {
    if (RequestedFlow == BOOT_FLOW_NONE) {
        return;
    }
    UINTN size = 0;
    UINT8* stored = ReadVariable(u"BootFlow", &BOOT_FLOW_VARIABLE_GUID, nullptr, &size);
    UINT32 flow = 0;
    if (stored != nullptr && size >= sizeof(flow)) {
        CopyBytes(&flow, stored, sizeof(flow));
    }
    FreeAndClear(&stored);
    if (flow != BOOT_FLOW_NONE) {
        RequestedFlow = BOOT_FLOW_NONE;
        return;
    }
    (void)WriteVariable(u"BootFlow", &BOOT_FLOW_VARIABLE_GUID,
                        EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                        &RequestedFlow, sizeof(RequestedFlow));
}

// Waits out the time-out while polling the hot keys; a setup request or a hot-key flow ends it.
void WaitOutTimeout(UINT16 timeout, volatile BOOLEAN* waitDone) {
    EFI_EVENT timer = nullptr;
    // Without a timer, only a setup request or a hot-key flow ends the loop. Otherwise 10 seconds
    // become 100,000,000 units of 100 ns.
    if (timeout != BOOT_TIMEOUT_FOREVER) {
        (void)StartTimerEvent(&timer, EndWait, const_cast<BOOLEAN*>(waitDone), TimerRelative,
                              timeout * UNITS_PER_SECOND, TPL_CALLBACK);
    }
    while (!*waitDone) {
        if (EnterSetupRequested || RequestedFlow != BOOT_FLOW_NONE) {
            *waitDone = TRUE;
            break;
        }
        PollHotKeysHook(nullptr, nullptr);
        WaitTickHook();
    }
    BootScreenActive = FALSE;
    StopTimerEvent(&timer);
}

[[noreturn]] void MainLoop() {
    for (;;) {
        BOOLEAN open = EnterSetupRequested;
        // At access level 1 with a user access byte of 0 setup stays closed: the request is
        // dropped and the boot is attempted instead.
        if (AccessLevel == 1 && UserAccessLevel == 0 && open && !ForcedSetupFlow) {
            open = FALSE;
            EnterSetupRequested = FALSE;
        }
        if (open) {
            SystemTable->ConIn->Reset(SystemTable->ConIn, FALSE);
            (void)RunSetupMenu();
            open = EnterSetupRequested;
        }
        EnterSetupRequested = ForcedSetupFlow ? FALSE : open;
        BeforeBootAttemptHook();
        (void)AttemptBoot();
        // When an attempt returns, the next round opens setup, unless the check above drops the
        // request and the boot is simply tried again.
        EnterSetupRequested = TRUE;
    }
}

// The requests made before the wait: the hot keys pressed so far, an operating system's request
// for setup, which counts as F2 pressed, and the flow stored in "BootFlow", which still has its
// say over both (a flow that boots at once drops the setup request).
void RunEarlyRequests(UINT16* timeout, volatile BOOLEAN* waitDone) {
    PollHotKeysHook(nullptr, nullptr);
    if (TakeBootToSetupRequest() && SetupHotKeyAllowed()) {
        RequestSetup();
    }
    StoreRequestedFlow();
    EFI_STATUS result = RunBootFlow();
    if (result == EFI_UNSUPPORTED) {
        *timeout = BOOT_TIMEOUT_FOREVER;
        ForcedSetupFlow = TRUE;
    } else if (result == EFI_NOT_STARTED) {
        *waitDone = TRUE;
    }
    // A hot key's flow has been carried out: it ends the wait as a key pressed during the wait
    // would, and is not run a second time after it.
    if (RequestedFlow != BOOT_FLOW_NONE) {
        RequestedFlow = BOOT_FLOW_NONE;
        *waitDone = TRUE;
    }
}

} // namespace

UINT16 BootTimeout() {
    UINTN size = 0;
    UINT8* setup = ReadTableVariable(VARIABLE_NUMBER_SETUP, &size);
    UINT16 timeout = DEFAULT_BOOT_TIMEOUT;
    if (setup != nullptr && size >= sizeof(timeout)) {
        CopyBytes(&timeout, setup, sizeof(timeout));
    }
    FreeAndClear(&setup);
    return timeout;
}

EFI_STATUS EFIAPI RunBootManager() {
    BootManagerStartHook();
    RunBootScreensIfNotYet();
    if (CurrentValues == nullptr && VariableCount() != 0) {
        (void)BuildValueCache(&CurrentValues, nullptr);
    }
    StopTimerEvent(&HotKeyTimer);
    HotKeyTimerRetired = TRUE;
    // Whatever the caller's priority, the rest runs at application priority.
    BootServices->RaiseTPL(TPL_HIGH_LEVEL);
    BootServices->RestoreTPL(TPL_APPLICATION);
    (void)EnumerateBootOptions();
    BuildLanguageTable();
    PublishOsIndicationsSupported();
    UINT16 timeout = BootTimeout();
    volatile BOOLEAN waitDone = timeout == 0;
    RunEarlyRequests(&timeout, &waitDone);
    WaitOutTimeout(timeout, &waitDone);
    if (!ForcedSetupFlow && RequestedFlow != BOOT_FLOW_NONE) {
        StoreRequestedFlow();
        (void)RunBootFlow();
        RequestedFlow = BOOT_FLOW_NONE;
    }
    MainLoop();
}
