/*
 * Looks up the boot flow that two firmware variables ask for and carries it out. RunBootFlow finds
 * the flow's record in BootFlowTable, calls its handler if it has one, and turns the record's
 * flags into the status it returns. A record that names a setup page goes through SelectStartPage,
 * which passes the choice on in EnterSetupRequested and StartPageIndex. RequestUpdate stands apart
 * from that path and uses UpdateRequestHandle to remember that it has run.
 */
#include "bootflow/BootFlow.h"

#include "boot/Variables.h"
#include "bootflow/BootMenu.h"
#include "bootflow/BootState.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "forms/SetupData.h"

EFI_HANDLE UpdateRequestHandle;

namespace {

// The cast only fits the hook's parameter type; the record sits in a constant table, so a hook
// must not write to it.
EFI_STATUS NetworkBootFlow(const BootFlowRecord* record) {
    return NetworkBootFlowHook(const_cast<BootFlowRecord*>(record));
}

EFI_STATUS UpdateRequestFlow(const BootFlowRecord* record) {
    return UpdateRequestFlowHook(const_cast<BootFlowRecord*>(record));
}

constexpr BootFlowRecord Flow(UINT32 id, UINT16 pageClass, UINT16 formId, UINT8 openPage,
                              UINT8 resultCounts, UINT8 spare0, UINT8 spare1, UINT8 skipWait,
                              BootFlowHandler handler) {
    return {id,           pageClass,        0,        formId, {},     openPage,
            resultCounts, {spare0, spare1}, skipWait, {},     handler};
}

// The first 4 bytes of the variable as a flow identifier; 0 when it cannot be read.
UINT32 ReadFlowVariable(const CHAR16* name, const EFI_GUID* guid) {
    UINTN size = 0;
    UINT8* data = ReadVariable(name, guid, nullptr, &size);
    UINT32 flow = 0;
    if (data != nullptr && size >= sizeof(flow)) {
        CopyBytes(&flow, data, sizeof(flow));
    }
    FreeAndClear(&data);
    return flow;
}

const BootFlowRecord* FindFlow(UINT32 flow) {
    // The end record stops the search before its id is compared, so a variable holding 0xFFFFFFFF
    // finds no flow.
    for (const BootFlowRecord* record = BootFlowTable; record->FlowId != BOOT_FLOW_TABLE_END;
         record++) {
        if (record->FlowId == flow) {
            return record;
        }
    }
    return nullptr;
}

} // namespace

// FindFlow has no other bound than the end record, which must stay last.
constinit const BootFlowRecord BootFlowTable[] = {
    Flow(0, 0, 0, 0, 1, 0, 0, 0, nullptr),
    Flow(1, 0xF00C, 1, 1, 0, 0, 1, 0, nullptr),
    Flow(2, 0x0040, 1, 1, 1, 0, 1, 0, nullptr),
    Flow(4, 0x0001, 2, 1, 1, 0, 1, 0, nullptr),
    Flow(BOOT_FLOW_NETWORK_BOOT, 0, 0, 0, 1, 0, 0, 0, NetworkBootFlow),
    Flow(BOOT_FLOW_UPDATE_REQUEST, 0x0041, 0, 0, 1, 0, 0, 0, UpdateRequestFlow),
    Flow(BOOT_FLOW_BOOT_MENU, 0, 0, 0, 1, 0, 0, 0, RunBootMenu),
    Flow(5, 0, 0, 0, 1, 1, 0, 1, nullptr),
    Flow(7, 0x0040, 1, 1, 1, 0, 0, 0, nullptr),
    Flow(BOOT_FLOW_TABLE_END, 0, 0, 0, 1, 0, 1, 0, nullptr),
};

EFI_STATUS RunBootFlow() {
    UINT32 flow = ReadFlowVariable(u"BootFlow", &BOOT_FLOW_VARIABLE_GUID);
    UINT32 tpmFlow = ReadFlowVariable(u"TPMBootFlow", &TPM_BOOT_FLOW_VARIABLE_GUID);
    // A nonzero TPM flow wins: with BootFlow 5 and TPMBootFlow 2, flow 2 runs.
    if (tpmFlow != 0) {
        flow = tpmFlow;
    }
    const BootFlowRecord* record = FindFlow(flow);
    if (record == nullptr) {
        return EFI_SUCCESS;
    }
    EFI_STATUS result = record->Handler != nullptr ? record->Handler(record) : EFI_SUCCESS;
    if (record->HandlerResultCounts == 0) {
        result = EFI_UNSUPPORTED;
    }
    if (record->OpenSetupPage != 0 && record->PageClass != 0) {
        SelectStartPage(record);
    }
    // Comes last so that it overrides both the handler's result and a page selected just above.
    if (record->SkipWait != 0) {
        EnterSetupRequested = FALSE;
        result = EFI_NOT_STARTED;
    }
    return result;
}

// Without a match EnterSetupRequested and StartPageIndex keep their values, so the boot goes on as
// if no page had been named.
void SelectStartPage(const BootFlowRecord* record) {
    UINT32 pageCount = StoredPageCount();
    for (UINT32 index = 0; index < pageCount; index++) {
        const PageRecord* page = GetStoredPageRecord(index);
        const FormSetRecord* formSet = GetStoredFormSetRecord(page->formSetIndex);
        if (formSet == nullptr || formSet->formClass != record->PageClass ||
            formSet->formSubclass != record->PageSubclass || page->formId != record->PageFormId) {
            continue;
        }
        EnterSetupRequested = TRUE;
        StartPageIndex = index;
        return;
    }
}

EFI_STATUS RequestUpdate(VOID* flowRecord) {
    if (UpdateRequestHandle != nullptr) {
        return EFI_SUCCESS;
    }
    // The first null is the interface, the second ends the argument list. The handle starts out
    // null, so the firmware creates one and stores it, which turns later calls into no-ops.
    return BootServices->InstallMultipleProtocolInterfaces(
        &UpdateRequestHandle, &UPDATE_REQUEST_PROTOCOL_GUID, nullptr, nullptr);
}
