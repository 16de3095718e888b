// Boot flows: a request, held in a firmware variable, that this boot take a special course (open
// setup at a page, boot from the network, raise an update request, show the boot menu, or boot at
// once). RunBootFlow carries the requested flow out and tells the main sequence how to go on.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID BOOT_FLOW_VARIABLE_GUID = {
    0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}};
inline constexpr EFI_GUID TPM_BOOT_FLOW_VARIABLE_GUID = {
    0xB6460A49, 0x0AC1, 0x484F, {0xAE, 0x58, 0xF1, 0x6E, 0xB2, 0x39, 0xDB, 0x3D}};
// Installed with a null interface to tell the platform that an update was requested.
inline constexpr EFI_GUID UPDATE_REQUEST_PROTOCOL_GUID = {
    0xB6606BC4, 0x020C, 0x4C26, {0x81, 0x30, 0x3C, 0xFA, 0xA9, 0xEA, 0x26, 0xA8}};

constexpr UINT32 BOOT_FLOW_NONE = 0;
constexpr UINT32 BOOT_FLOW_BOOT_MENU = 6;
constexpr UINT32 BOOT_FLOW_NETWORK_BOOT = 0x1001;
constexpr UINT32 BOOT_FLOW_UPDATE_REQUEST = 0x1002;
constexpr UINT32 BOOT_FLOW_TABLE_END = 0xFFFFFFFF;

struct BootFlowRecord;
typedef EFI_STATUS (*BootFlowHandler)(const BootFlowRecord* record);

struct BootFlowRecord {
    UINT32 FlowId;
    UINT16 PageClass;
    UINT16 PageSubclass;
    UINT16 PageFormId;
    UINT8 Reserved1[10];
    UINT8 OpenSetupPage;
    // 0: the flow answers EFI_UNSUPPORTED whatever its handler returned.
    UINT8 HandlerResultCounts;
    UINT8 Spare[2];
    // The flow answers EFI_NOT_STARTED: no time-out wait and no automatic setup.
    UINT8 SkipWait;
    UINT8 Reserved2[7];
    BootFlowHandler Handler;
};
static_assert(sizeof(BootFlowRecord) == 40);
static_assert(offsetof(BootFlowRecord, OpenSetupPage) == 20);
static_assert(offsetof(BootFlowRecord, SkipWait) == 24);
static_assert(offsetof(BootFlowRecord, Handler) == 32);

extern const BootFlowRecord BootFlowTable[];
// The handle the update request was installed on; null until it was.
extern EFI_HANDLE UpdateRequestHandle;

// EFI_UNSUPPORTED: no time-out timer and setup entered whatever the access level; EFI_NOT_STARTED:
// no wait at all; anything else is success for the main sequence.
EFI_STATUS RunBootFlow();

// Opens setup at the first stored page of the record's class, subclass and form id.
void SelectStartPage(const BootFlowRecord* record);

// The default of the update-request hook point: installs the update-request protocol once.
EFI_STATUS RequestUpdate(VOID* flowRecord);
