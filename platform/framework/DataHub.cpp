/*
 * Keeps logged records in a fixed ring and tells registered filters about them. LogData copies the
 * data behind a new header, appends the record to the ring and then signals the events of the
 * matching filters. Listeners fetch records through GetNextRecord, which walks from oldest to
 * newest and remembers for each filter the last count it gave. Counts rise along the ring, and
 * both the walk and that memory depend on this order.
 */
#include "platform/framework/DataHub.h"

#include "core/Globals.h"
#include "core/Memory.h"

namespace {

constexpr UINT32 LARGEST_RECORD_SIZE = 0xFFFFFFFF;

DataHubStandIn* StandInOf(EFI_DATA_HUB_PROTOCOL* protocol) {
    return reinterpret_cast<DataHubStandIn*>(protocol);
}

// The index is a position counted from the oldest record, not an array slot: with firstRecord at
// 126, index 3 is slot (126 + 3) % 128 = 1. Nothing is checked here, so callers keep the index
// below recordCount.
EFI_DATA_RECORD_HEADER* RecordAt(DataHubStandIn* hub, UINTN index) {
    return hub->records[(hub->firstRecord + index) % DATA_HUB_RECORD_LIMIT];
}

bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) {
    return CompareBytes(&a, &b, sizeof(EFI_GUID)) == 0;
}

// Classes are bit masks and one shared bit is enough: a filter for 0x6 takes a record of class
// 0x2. A filter that named a GUID needs that to match as well.
bool FilterMatches(const DataHubFilter& filter, const EFI_DATA_RECORD_HEADER* record) {
    return (filter.recordClass & record->DataRecordClass) != 0 &&
           (filter.anyGuid || SameGuid(filter.recordGuid, record->DataRecordGuid));
}

DataHubFilter* FindFilter(DataHubStandIn* hub, EFI_EVENT event) {
    for (UINTN index = 0; index < hub->filterCount; index++) {
        if (hub->filters[index].event == event) {
            return &hub->filters[index];
        }
    }
    return nullptr;
}

// A record header stamped now with the next count, followed by a copy of the data.
EFI_DATA_RECORD_HEADER* NewRecord(DataHubStandIn* hub, const EFI_GUID* recordGuid,
                                  const EFI_GUID* producer, UINT64 recordClass, const VOID* data,
                                  UINT32 dataSize) {
    UINTN size = 0;
    // A sum that fits UINTN can still be too large for the 32-bit RecordSize. Without the second
    // test the cast below would cut it, and the header would claim fewer bytes than the record
    // holds.
    if (!CheckedAdd(sizeof(EFI_DATA_RECORD_HEADER), dataSize, &size) ||
        size > LARGEST_RECORD_SIZE) {
        return nullptr;
    }
    auto* record = static_cast<EFI_DATA_RECORD_HEADER*>(AllocateZeroedBuffer(size));
    if (record == nullptr) {
        return nullptr;
    }
    record->Version = EFI_DATA_RECORD_HEADER_VERSION;
    record->HeaderSize = sizeof(EFI_DATA_RECORD_HEADER);
    record->RecordSize = static_cast<UINT32>(size);
    record->DataRecordGuid = *recordGuid;
    record->ProducerName = *producer;
    record->DataRecordClass = recordClass;
    // A clock that cannot be read leaves the time zero; the count still orders the records.
    RuntimeServices->GetTime(&record->LogTime, nullptr);
    // The count is taken only after the allocation has succeeded, so a failed log uses up no
    // number.
    record->LogMonotonicCount = hub->nextMonotonicCount++;
    CopyBytes(record + 1, data, dataSize);
    return record;
}

// The ring takes ownership of the record. When it is full, the oldest is freed first and its slot
// reused: with firstRecord at 5, slot 5 is emptied, firstRecord becomes 6, and the new record goes
// to (6 + 127) % 128 = 5. A pointer obtained from GetNextRecord is therefore good only until its
// record is dropped.
void Append(DataHubStandIn* hub, EFI_DATA_RECORD_HEADER* record) {
    if (hub->recordCount == DATA_HUB_RECORD_LIMIT) {
        FreeAndClear(&hub->records[hub->firstRecord]);
        hub->firstRecord = (hub->firstRecord + 1) % DATA_HUB_RECORD_LIMIT;
        hub->recordCount--;
    }
    hub->records[(hub->firstRecord + hub->recordCount) % DATA_HUB_RECORD_LIMIT] = record;
    hub->recordCount++;
}

// The events are taken first: a notification that runs inside SignalEvent may unregister its
// filter, which reorders the table.
void SignalFilters(DataHubStandIn* hub, const EFI_DATA_RECORD_HEADER* record) {
    EFI_EVENT events[DATA_HUB_FILTER_LIMIT];
    UINTN eventCount = 0;
    for (UINTN index = 0; index < hub->filterCount; index++) {
        if (FilterMatches(hub->filters[index], record)) {
            events[eventCount++] = hub->filters[index].event;
        }
    }
    // The record is not read from here on, because a notification may itself log enough to have it
    // dropped from the ring.
    for (UINTN index = 0; index < eventCount; index++) {
        BootServices->SignalEvent(events[index]);
    }
}

EFI_STATUS EFIAPI LogData(EFI_DATA_HUB_PROTOCOL* This, const EFI_GUID* DataRecordGuid,
                          const EFI_GUID* ProducerName, UINT64 DataRecordClass, VOID* RawData,
                          UINT32 RawDataSize) {
    if (This == nullptr || DataRecordGuid == nullptr || ProducerName == nullptr ||
        (RawData == nullptr && RawDataSize != 0)) {
        return EFI_INVALID_PARAMETER;
    }
    DataHubStandIn* hub = StandInOf(This);
    EFI_DATA_RECORD_HEADER* record =
        NewRecord(hub, DataRecordGuid, ProducerName, DataRecordClass, RawData, RawDataSize);
    if (record == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    Append(hub, record);
    // Signalling follows the append so that a notification that runs at once already finds the
    // record in the ring.
    SignalFilters(hub, record);
    return EFI_SUCCESS;
}

// Position of the first record at or after `start` with a count of at least `lowest` that the
// filter (when there is one) matches; recordCount when there is none.
UINTN NextCandidate(DataHubStandIn* hub, UINTN start, UINT64 lowest, const DataHubFilter* filter) {
    for (UINTN index = start; index < hub->recordCount; index++) {
        const EFI_DATA_RECORD_HEADER* record = RecordAt(hub, index);
        if (record->LogMonotonicCount < lowest) {
            continue;
        }
        if (filter == nullptr || FilterMatches(*filter, record)) {
            return index;
        }
    }
    return hub->recordCount;
}

EFI_STATUS EFIAPI GetNextRecord(EFI_DATA_HUB_PROTOCOL* This, UINT64* MonotonicCount,
                                EFI_EVENT* FilterDriver, EFI_DATA_RECORD_HEADER** Record) {
    if (This == nullptr || MonotonicCount == nullptr || Record == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    DataHubStandIn* hub = StandInOf(This);
    DataHubFilter* filter = nullptr;
    UINT64 lowest = *MonotonicCount;
    if (FilterDriver != nullptr) {
        filter = FindFilter(hub, *FilterDriver);
        if (filter == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        // The walk starts at the caller's count or just past the last one given, whichever is
        // later. With lastGiven at 7, a caller's 0 or 7 becomes 8, while 12 stays 12.
        lowest = lowest > filter->lastGiven ? lowest : filter->lastGiven + 1;
    }
    UINTN found = NextCandidate(hub, 0, lowest, filter);
    if (found == hub->recordCount) {
        return EFI_NOT_FOUND;
    }
    *Record = RecordAt(hub, found);
    // The mark moves only when a record was found, so a filter that got EFI_NOT_FOUND still
    // receives the next matching record.
    if (filter != nullptr) {
        filter->lastGiven = (*Record)->LogMonotonicCount;
    }
    // No lower bound is needed, since the positions after the found one hold only higher counts.
    // With records 3, 4 and 5 kept and no filter, asking for 0 gives record 3 and sets the count
    // to 4; giving record 5 sets it to 0, which ends the caller's loop.
    UINTN next = NextCandidate(hub, found + 1, 0, filter);
    *MonotonicCount = next == hub->recordCount ? 0 : RecordAt(hub, next)->LogMonotonicCount;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegisterFilterDriver(EFI_DATA_HUB_PROTOCOL* This, EFI_EVENT FilterEvent,
                                       EFI_TPL FilterTpl, UINT64 FilterClass,
                                       const EFI_GUID* FilterDataRecordGuid) {
    if (This == nullptr || FilterEvent == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    DataHubStandIn* hub = StandInOf(This);
    // The event is the key by which a filter is found later, so it may appear only once in the
    // table.
    if (FindFilter(hub, FilterEvent) != nullptr) {
        return EFI_ALREADY_STARTED;
    }
    if (hub->filterCount == DATA_HUB_FILTER_LIMIT) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINTN slot = hub->filterCount;
    // Lower priorities shift up one slot to make room. The strict comparison leaves equals in
    // registration order: adding priority 8 to 8, 4 moves the 4 to slot 2 and puts the new filter
    // in slot 1.
    while (slot > 0 && hub->filters[slot - 1].priority < FilterTpl) {
        hub->filters[slot] = hub->filters[slot - 1];
        slot--;
    }
    DataHubFilter& filter = hub->filters[slot];
    // The filter starts out accepting any record GUID. Its lastGiven of 0 makes the first walk
    // begin at count 1, so it covers whatever is still kept.
    filter = {FilterEvent, FilterTpl, FilterClass, {}, 1, 0};
    if (FilterDataRecordGuid != nullptr) {
        filter.recordGuid = *FilterDataRecordGuid;
        filter.anyGuid = 0;
    }
    hub->filterCount++;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnregisterFilterDriver(EFI_DATA_HUB_PROTOCOL* This, EFI_EVENT FilterEvent) {
    if (This == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    DataHubStandIn* hub = StandInOf(This);
    DataHubFilter* filter = FindFilter(hub, FilterEvent);
    if (filter == nullptr) {
        return EFI_NOT_FOUND;
    }
    UINTN index = static_cast<UINTN>(filter - hub->filters);
    // Later entries move down one by one, which keeps the table in priority order; filling the gap
    // with the last entry would not. The event itself is not closed.
    for (; index + 1 < hub->filterCount; index++) {
        hub->filters[index] = hub->filters[index + 1];
    }
    hub->filterCount--;
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS CreateDataHubStandIn(DataHubStandIn** hub) {
    if (hub == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* created = static_cast<DataHubStandIn*>(AllocateZeroedBuffer(sizeof(DataHubStandIn)));
    if (created == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    created->Protocol = {LogData, GetNextRecord, RegisterFilterDriver, UnregisterFilterDriver};
    // Zeroed memory already describes an empty ring and filter table. Counting starts at 1 because
    // GetNextRecord uses 0 for both the start and the end of a walk.
    created->nextMonotonicCount = 1;
    *hub = created;
    return EFI_SUCCESS;
}

void DestroyDataHubStandIn(DataHubStandIn** hub) {
    if (hub == nullptr || *hub == nullptr) {
        return;
    }
    // Starts from the oldest record because the kept ones may wrap past the end of the array. The
    // protocol is not uninstalled here, so no call may reach the hub afterwards.
    for (UINTN index = 0; index < (*hub)->recordCount; index++) {
        FreeAndClear(&(*hub)->records[((*hub)->firstRecord + index) % DATA_HUB_RECORD_LIMIT]);
    }
    FreeAndClear(hub);
}

EFI_STATUS InstallDataHubStandIn(DataHubStandIn* hub, EFI_HANDLE* handle) {
    if (hub == nullptr || handle == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    return BootServices->InstallProtocolInterface(handle, &EFI_DATA_HUB_PROTOCOL_GUID,
                                                  EFI_NATIVE_INTERFACE, &hub->Protocol);
}

// Unlike RecordAt, this checks the hub and the index. The record returned still belongs to the
// hub.
const EFI_DATA_RECORD_HEADER* DataHubRecordAt(const DataHubStandIn* hub, UINTN index) {
    if (hub == nullptr || index >= hub->recordCount) {
        return nullptr;
    }
    return hub->records[(hub->firstRecord + index) % DATA_HUB_RECORD_LIMIT];
}
