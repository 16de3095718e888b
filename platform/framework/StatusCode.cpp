/*
 * Turns a status-code report into a call to an optional observer and, for three kinds of code, a
 * record in the data hub. ReportStatusCode carries no instance argument, so the file-level
 * Receiver pointer tells it whose observer to call; installing sets that pointer and destroying
 * the same instance clears it. After the observer has run, the report's type picks a record class,
 * the hub is looked up, and LogRecord builds and hands over the record. An instance has to be
 * created before it is installed, and its memory must stay valid while Receiver points at it.
 */
#include "platform/framework/StatusCode.h"

#include "core/Globals.h"
#include "core/Memory.h"

namespace {

constinit StatusCodeStandIn* Receiver = nullptr;

constexpr UINT64 NOT_LOGGED = 0;

// The mask strips the other bits of the type, so the kind alone decides the class. The zero that
// stands for an unknown kind makes ReportStatusCode stop before it looks for a hub.
UINT64 RecordClassOf(EFI_STATUS_CODE_TYPE type) {
    switch (type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE:
        return EFI_DATA_RECORD_CLASS_PROGRESS_CODE;
    case EFI_ERROR_CODE:
        return EFI_DATA_RECORD_CLASS_ERROR;
    case EFI_DEBUG_CODE:
        return EFI_DATA_RECORD_CLASS_DEBUG;
    default:
        return NOT_LOGGED;
    }
}

// The bytes of the report's data after its header; 0 when it has none or a header too short to
// be one.
UINT16 PayloadSize(const EFI_STATUS_CODE_DATA* data) {
    if (data == nullptr || data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA)) {
        return 0;
    }
    return data->Size;
}

// The record is built in pool memory, handed to the hub, which copies it, and freed.
EFI_STATUS LogRecord(EFI_DATA_HUB_PROTOCOL* hub, UINT64 recordClass, EFI_STATUS_CODE_TYPE type,
                     EFI_STATUS_CODE_VALUE value, UINT32 instance, const EFI_GUID* callerId,
                     const EFI_STATUS_CODE_DATA* data) {
    UINT16 payload = PayloadSize(data);
    UINTN size = sizeof(DATA_HUB_STATUS_CODE_DATA_RECORD) + payload;
    // A 16-bit payload size keeps the total well inside the UINT32 that LogData takes. The zeroed
    // buffer also supplies the default values: a null caller id and a report without data leave
    // their fields as zeros.
    auto* record = static_cast<DATA_HUB_STATUS_CODE_DATA_RECORD*>(AllocateZeroedBuffer(size));
    if (record == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    record->CodeType = type;
    record->Value = value;
    record->Instance = instance;
    if (callerId != nullptr) {
        record->CallerId = *callerId;
    }
    if (payload != 0) {
        record->Data = *data;
        // The copied header may claim a longer size than the structure has, but the record keeps
        // just the structure, so its size is set to match. The payload is still read from where
        // the caller's own header ends: with a header four bytes longer than the structure, those
        // four bytes are skipped.
        record->Data.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
        CopyBytes(record + 1, reinterpret_cast<const UINT8*>(data) + data->HeaderSize, payload);
    }
    EFI_STATUS status = hub->LogData(hub, &EFI_DATA_HUB_STATUS_CODE_RECORD_GUID,
                                     &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, recordClass, record,
                                     static_cast<UINT32>(size));
    FreeAndClear(&record);
    return status;
}

// The observer runs first, whatever the kind of code and whether or not there is a hub.
EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                   UINT32 Instance, const EFI_GUID* CallerId,
                                   EFI_STATUS_CODE_DATA* Data) {
    if (Receiver != nullptr && Receiver->observer != nullptr) {
        Receiver->observer(Receiver->observerContext, Type, Value, Instance, CallerId, Data);
    }
    UINT64 recordClass = RecordClassOf(Type);
    EFI_DATA_HUB_PROTOCOL* hub = nullptr;
    // The hub is looked up anew for each report of a logged kind, so one installed later is found
    // without any setup here. A report that has nowhere to go still counts as delivered.
    if (recordClass == NOT_LOGGED ||
        EFI_ERROR(BootServices->LocateProtocol(&EFI_DATA_HUB_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&hub)))) {
        return EFI_SUCCESS;
    }
    EFI_STATUS status = LogRecord(hub, recordClass, Type, Value, Instance, CallerId, Data);
    // Running out of pool memory for the record is answered in the same way as a refusal by the
    // hub.
    return EFI_ERROR(status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

} // namespace

EFI_STATUS CreateStatusCodeStandIn(StatusCodeObserver observer, VOID* context,
                                   StatusCodeStandIn** statusCode) {
    if (statusCode == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* created =
        static_cast<StatusCodeStandIn*>(AllocateZeroedBuffer(sizeof(StatusCodeStandIn)));
    if (created == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    created->Protocol = {ReportStatusCode};
    created->observer = observer;
    created->observerContext = context;
    *statusCode = created;
    return EFI_SUCCESS;
}

void DestroyStatusCodeStandIn(StatusCodeStandIn** statusCode) {
    // The comparison has to come before the release, which clears the caller's pointer. Destroying
    // an instance that is not the receiver leaves reporting as it was.
    if (statusCode != nullptr && *statusCode == Receiver) {
        Receiver = nullptr;
    }
    FreeAndClear(statusCode);
}

EFI_STATUS InstallStatusCodeStandIn(StatusCodeStandIn* statusCode, EFI_HANDLE* handle) {
    if (statusCode == nullptr || handle == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // It receives reports from the moment it is installed, which may be inside the install when
    // a driver told of the protocol reports at once.
    StatusCodeStandIn* previous = Receiver;
    Receiver = statusCode;
    EFI_STATUS status =
        BootServices->InstallProtocolInterface(handle, &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID,
                                               EFI_NATIVE_INTERFACE, &statusCode->Protocol);
    if (EFI_ERROR(status)) {
        // A failed install hands the reports back to the instance that had them before, or to
        // none.
        Receiver = previous;
    }
    return status;
}
