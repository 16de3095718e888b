// The fixed-size readers of the boot-time variables on values of any size: each record stores
// one variable (tag % 9: "Setup" through the variable table, "EnableSOL", "StrLoc", "BootFlow",
// "TPMBootFlow", "MfgMode", "LegacyDevOrder", "ChsisIntr", "67"), and then every reader of them
// runs: the boot-time checks, the setup prompt's option, serial redirection, the installed
// passwords, the manufacturing-mode flag, the boot flow with its handlers, and the POST-code
// display's redraw. A value too short for what is read reads as missing or as zeros, never past
// its end.
#include "boot/LegacyDevices.h"
#include "boot/Variables.h"
#include "bootflow/BootFlow.h"
#include "bootflow/BootScreens.h"
#include "board/BoardSettings.h"
#include "bootflow/BootState.h"
#include "bootflow/BootTimeChecks.h"
#include "bootflow/Passwords.h"
#include "bootflow/PostCodeDisplay.h"
#include "core/Globals.h"
#include "core/ManufacturingMode.h"
#include "forms/SetupData.h"
#include "logo/LogoDisplay.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/PortSpace.h"
#include "tests/support/FuzzRecords.h"
#include "tests/support/FuzzStore.h"
#include "tests/support/SetupDataBuilder.h"

#include <cstdlib>

namespace {

constexpr UINT32 NV_BS_RT =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct BootVariable {
    const char16_t* name;
    const EFI_GUID* guid;
};

const BootVariable VARIABLES[] = {
    {u"Setup", &SETUP_VARIABLE_GUID},
    {u"EnableSOL", &EFI_GLOBAL_VARIABLE},
    {u"StrLoc", &SETUP_VARIABLE_GUID},
    {u"BootFlow", &BOOT_FLOW_VARIABLE_GUID},
    {u"TPMBootFlow", &TPM_BOOT_FLOW_VARIABLE_GUID},
    {u"MfgMode", &MFG_MODE_VARIABLE_GUID},
    {u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID},
    {u"ChsisIntr", &SETUP_VARIABLE_GUID},
    {u"67", &SETUP_VARIABLE_GUID},
};

host::Firmware& StandMachine() {
    static std::vector<uint8_t> blob;
    static host::Firmware* firmware = [] {
        auto* machine = new host::Firmware();
        SetServiceGlobals(machine->driverImageHandle(), machine->systemTable());
        machine->framework().installConsoleControl();
        machine->framework().installPrint();
        machine->ports().setCmos(PASSWORD_BYPASS_CMOS_FIRST, BOARD_PASSWORD_BYPASS_MARKER);
        machine->ports().setCmos(PASSWORD_BYPASS_CMOS_SECOND, BOARD_PASSWORD_BYPASS_MARKER);
        SetupDataBuilder builder;
        builder.variables.push_back({SETUP_VARIABLE_GUID, u"Setup", NV_BS_RT, 0});
        blob = builder.Build();
        if (IndexSetupData(blob.data(), blob.size()) != EFI_SUCCESS) {
            std::abort();
        }
        return machine;
    }();
    return *firmware;
}

void RunReaders() {
    // The boot-time checks read the intrusion flag and the jumper; the bypass marker in CMOS
    // keeps them from asking for a password that no key would answer.
    (void)RunBootTimeChecks();
    (void)SetupPromptEnabled();
    (void)ReadSerialRedirection();
    (void)InstalledPasswords();
    (void)ClearManufacturingMode();
    (void)RunBootFlow();
    EnterSetupRequested = FALSE;
    StartPageIndex = 0;
    EFI_EVENT event = nullptr;
    if (BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnProgressCode, nullptr,
                                  &event) != EFI_SUCCESS) {
        std::abort();
    }
    // The display closes its own event once serial redirection is on.
    bool redirected = ReadSerialRedirection();
    OnProgressCode(event, nullptr);
    if (!redirected) {
        BootServices->CloseEvent(event);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Firmware& firmware = StandMachine();
    EmptyFuzzStore(firmware);
    for (const FuzzRecord& record : ReadFuzzRecords(data, size)) {
        const BootVariable& variable = VARIABLES[record.tag % std::size(VARIABLES)];
        SetFuzzVariable(variable.name, *variable.guid, NV_BS_RT, record.bytes);
    }
    RunReaders();
    return 0;
}
