// Framework Data Hub 0.9, "Data Hub Protocol": a log of data records that drivers add and that
// filter drivers are told of as the records arrive. Status codes reach it as progress-code
// records.
#pragma once

#include "efi/RuntimeServices.h"
#include "efi/framework/StatusCode.h"

inline constexpr EFI_GUID EFI_DATA_HUB_PROTOCOL_GUID = {
    0xAE80D021, 0x618E, 0x11D4, {0xBC, 0xD7, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};

// The DataRecordGuid of records that carry a status code.
inline constexpr EFI_GUID EFI_DATA_HUB_STATUS_CODE_RECORD_GUID = {
    0xD083E94C, 0x6560, 0x42E4, {0xB6, 0xD4, 0x2D, 0xF7, 0x5A, 0xDF, 0x6A, 0x2A}};

// Record classes, a bit mask so that a filter can ask for several.
constexpr UINT64 EFI_DATA_RECORD_CLASS_DEBUG = 0x0000000000000001ULL;
constexpr UINT64 EFI_DATA_RECORD_CLASS_ERROR = 0x0000000000000002ULL;
constexpr UINT64 EFI_DATA_RECORD_CLASS_DATA = 0x0000000000000004ULL;
constexpr UINT64 EFI_DATA_RECORD_CLASS_PROGRESS_CODE = 0x0000000000000008ULL;

constexpr UINT16 EFI_DATA_RECORD_HEADER_VERSION = 0x0100;

// The record's data follows HeaderSize bytes after its start; RecordSize counts both.
struct EFI_DATA_RECORD_HEADER {
    UINT16 Version;
    UINT16 HeaderSize;
    UINT32 RecordSize;
    EFI_GUID DataRecordGuid;
    EFI_GUID ProducerName;
    UINT64 DataRecordClass;
    EFI_TIME LogTime;
    UINT64 LogMonotonicCount;
};
static_assert(sizeof(EFI_DATA_RECORD_HEADER) == 72);
static_assert(offsetof(EFI_DATA_RECORD_HEADER, RecordSize) == 4);
static_assert(offsetof(EFI_DATA_RECORD_HEADER, DataRecordGuid) == 8);
static_assert(offsetof(EFI_DATA_RECORD_HEADER, ProducerName) == 24);
static_assert(offsetof(EFI_DATA_RECORD_HEADER, DataRecordClass) == 40);
static_assert(offsetof(EFI_DATA_RECORD_HEADER, LogTime) == 48);
static_assert(offsetof(EFI_DATA_RECORD_HEADER, LogMonotonicCount) == 64);

// The data of a status-code record; the report's optional data follows Data when it had any.
struct DATA_HUB_STATUS_CODE_DATA_RECORD {
    EFI_STATUS_CODE_TYPE CodeType;
    EFI_STATUS_CODE_VALUE Value;
    UINT32 Instance;
    EFI_GUID CallerId;
    EFI_STATUS_CODE_DATA Data;
};
static_assert(sizeof(DATA_HUB_STATUS_CODE_DATA_RECORD) == 48);
static_assert(offsetof(DATA_HUB_STATUS_CODE_DATA_RECORD, Value) == 4);
static_assert(offsetof(DATA_HUB_STATUS_CODE_DATA_RECORD, CallerId) == 12);
static_assert(offsetof(DATA_HUB_STATUS_CODE_DATA_RECORD, Data) == 28);

struct EFI_DATA_HUB_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_DATA_HUB_LOG_DATA)(EFI_DATA_HUB_PROTOCOL* This,
                                                  const EFI_GUID* DataRecordGuid,
                                                  const EFI_GUID* ProducerName,
                                                  UINT64 DataRecordClass, VOID* RawData,
                                                  UINT32 RawDataSize);
// *MonotonicCount 0 starts at the oldest record and is set to the next one's count, 0 after the
// last. With FilterDriver the walk returns only records that filter has not been given yet.
typedef EFI_STATUS(EFIAPI* EFI_DATA_HUB_GET_NEXT_RECORD)(EFI_DATA_HUB_PROTOCOL* This,
                                                         UINT64* MonotonicCount,
                                                         EFI_EVENT* FilterDriver,
                                                         EFI_DATA_RECORD_HEADER** Record);
// FilterEvent is signalled at FilterTpl for every new record of a class in FilterClass and, when
// FilterDataRecordGuid is not null, of that record GUID.
typedef EFI_STATUS(EFIAPI* EFI_DATA_HUB_REGISTER_FILTER_DRIVER)(
    EFI_DATA_HUB_PROTOCOL* This, EFI_EVENT FilterEvent, EFI_TPL FilterTpl, UINT64 FilterClass,
    const EFI_GUID* FilterDataRecordGuid);
typedef EFI_STATUS(EFIAPI* EFI_DATA_HUB_UNREGISTER_FILTER_DRIVER)(EFI_DATA_HUB_PROTOCOL* This,
                                                                  EFI_EVENT FilterEvent);

struct EFI_DATA_HUB_PROTOCOL {
    EFI_DATA_HUB_LOG_DATA LogData;
    EFI_DATA_HUB_GET_NEXT_RECORD GetNextRecord;
    EFI_DATA_HUB_REGISTER_FILTER_DRIVER RegisterFilterDriver;
    EFI_DATA_HUB_UNREGISTER_FILTER_DRIVER UnregisterFilterDriver;
};
static_assert(sizeof(EFI_DATA_HUB_PROTOCOL) == 32);
static_assert(offsetof(EFI_DATA_HUB_PROTOCOL, RegisterFilterDriver) == 16);
