// The status-code protocol (efi/framework/StatusCode.h) for firmware without a status-code
// router: every report goes to an optional observer, and progress, error and debug codes are
// logged as status-code records in the data hub, when there is one, as a Framework router does.
// That is how the boot manager's progress-code listener hears of them.
#pragma once

#include "efi/framework/DataHub.h"
#include "efi/framework/StatusCode.h"

// Sees every report before it is logged; `data` may be null.
typedef VOID (*StatusCodeObserver)(VOID* context, EFI_STATUS_CODE_TYPE type,
                                   EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                   const EFI_GUID* callerId, const EFI_STATUS_CODE_DATA* data);

// ReportStatusCode takes no This, so the reports go to the instance installed last; there is one
// per machine.
struct StatusCodeStandIn {
    EFI_STATUS_CODE_PROTOCOL Protocol;
    StatusCodeObserver observer;
    VOID* observerContext;
};
static_assert(offsetof(StatusCodeStandIn, Protocol) == 0);

// The data-hub record class of each kind of code; other kinds are not logged.
//   EFI_PROGRESS_CODE -> EFI_DATA_RECORD_CLASS_PROGRESS_CODE
//   EFI_ERROR_CODE    -> EFI_DATA_RECORD_CLASS_ERROR
//   EFI_DEBUG_CODE    -> EFI_DATA_RECORD_CLASS_DEBUG
// The record's data is a DATA_HUB_STATUS_CODE_DATA_RECORD (a null caller id is the zero GUID),
// followed by the report's own data when it had any; its producer is the status-code protocol.
// A report whose data header is shorter than EFI_STATUS_CODE_DATA is logged without its data.
// ReportStatusCode answers EFI_DEVICE_ERROR when the data hub refused the record.
//
// `observer` may be null. EFI_OUT_OF_RESOURCES when pool memory is short.
[[nodiscard]] EFI_STATUS CreateStatusCodeStandIn(StatusCodeObserver observer, VOID* context,
                                                 StatusCodeStandIn** statusCode);
// When it is the instance receiving the reports, none does until another is installed.
void DestroyStatusCodeStandIn(StatusCodeStandIn** statusCode);

// Makes the instance the one that receives the reports and installs the protocol on *handle (a
// new handle when it is null) through the boot services.
[[nodiscard]] EFI_STATUS InstallStatusCodeStandIn(StatusCodeStandIn* statusCode,
                                                  EFI_HANDLE* handle);
