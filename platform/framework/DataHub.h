// A Framework data hub (Framework Data Hub 0.9, efi/framework/DataHub.h) for firmware without
// one: it keeps the newest records logged this boot, numbers them with a monotonic count, and
// signals the filter drivers whose classes (and record GUID, when they name one) a new record
// matches, highest filter priority first.
#pragma once

#include "efi/BootServices.h"
#include "efi/framework/DataHub.h"

// A boot logs a few dozen progress codes; when the store is full the oldest record goes.
constexpr UINTN DATA_HUB_RECORD_LIMIT = 128;
constexpr UINTN DATA_HUB_FILTER_LIMIT = 16;

struct DataHubFilter {
    EFI_EVENT event;
    EFI_TPL priority;
    UINT64 recordClass;
    EFI_GUID recordGuid;
    BOOLEAN anyGuid;
    // Count of the newest record GetNextRecord gave this filter; 0 before the first.
    UINT64 lastGiven;
};

// The protocol comes first, so that every member finds its store from This.
struct DataHubStandIn {
    EFI_DATA_HUB_PROTOCOL Protocol;
    // A ring, oldest first: record i is records[(firstRecord + i) % DATA_HUB_RECORD_LIMIT].
    EFI_DATA_RECORD_HEADER* records[DATA_HUB_RECORD_LIMIT];
    UINTN firstRecord;
    UINTN recordCount;
    UINT64 nextMonotonicCount;
    // Highest priority first; registration order among equals.
    DataHubFilter filters[DATA_HUB_FILTER_LIMIT];
    UINTN filterCount;
};
static_assert(offsetof(DataHubStandIn, Protocol) == 0);

// An empty hub; the first record gets count 1. EFI_OUT_OF_RESOURCES when pool memory is short.
//
// The members follow the Framework protocol:
// - LogData copies the data behind a record header stamped with the time and the next count;
//   EFI_INVALID_PARAMETER for a missing GUID or data pointer, EFI_OUT_OF_RESOURCES when the
//   record would not fit a 32-bit size or pool memory is short.
// - GetNextRecord: *MonotonicCount 0 starts at the oldest record kept, another value at the
//   first record kept of that count or newer (a walk whose next record was dropped goes on at
//   the oldest kept); *MonotonicCount becomes the next record's count, 0 after the last, and
//   EFI_NOT_FOUND means nothing is left. With a registered FilterDriver event only the records of
//   that filter's classes and GUID that it has not been given yet are walked. The record stays
//   the hub's: the caller does not free it.
// - RegisterFilterDriver: EFI_ALREADY_STARTED for an event already registered,
//   EFI_OUT_OF_RESOURCES when DATA_HUB_FILTER_LIMIT filters are. Records logged before the
//   registration do not signal the filter, but its walk still finds them.
// - UnregisterFilterDriver: EFI_NOT_FOUND for an event that is not registered.
[[nodiscard]] EFI_STATUS CreateDataHubStandIn(DataHubStandIn** hub);
void DestroyDataHubStandIn(DataHubStandIn** hub);

// Installs the protocol on *handle (a new handle when it is null) through the boot services.
[[nodiscard]] EFI_STATUS InstallDataHubStandIn(DataHubStandIn* hub, EFI_HANDLE* handle);

// Record `index` of those kept, oldest first; null past the last.
const EFI_DATA_RECORD_HEADER* DataHubRecordAt(const DataHubStandIn* hub, UINTN index);
