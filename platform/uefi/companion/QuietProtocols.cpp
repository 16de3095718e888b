/*
 * Serves status code, data hub, badging and warning log protocols with functions that mostly
 * accept or decline without keeping anything. Only the warning log has state: a fixed table and
 * its count, searched by IsLogged for both logging and querying. InstallQuietProtocols walks a
 * table of GUID and interface pairs and stops at the first error.
 */
#include "platform/uefi/companion/QuietProtocols.h"

#include "efi/framework/DataHub.h"
#include "efi/framework/OemBadging.h"
#include "efi/framework/StatusCode.h"
#include "efi/platform/WarningLog.h"
#include "platform/uefi/companion/MissingProtocols.h"

namespace {

// Success tells the reporter that its code was taken. No argument is read, so a null CallerId or
// Data makes no difference.
EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                   UINT32 Instance, const EFI_GUID* CallerId,
                                   EFI_STATUS_CODE_DATA* Data) {
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LogData(EFI_DATA_HUB_PROTOCOL* This, const EFI_GUID* DataRecordGuid,
                          const EFI_GUID* ProducerName, UINT64 DataRecordClass, VOID* RawData,
                          UINT32 RawDataSize) {
    return EFI_SUCCESS;
}

// No record is ever kept, so every walk ends at once.
EFI_STATUS EFIAPI GetNextRecord(EFI_DATA_HUB_PROTOCOL* This, UINT64* MonotonicCount,
                                EFI_EVENT* FilterDriver, EFI_DATA_RECORD_HEADER** Record) {
    return EFI_NOT_FOUND;
}

// A null event is the one argument refused. Nothing is stored, so the same event can be registered
// twice, and UnregisterFilterDriver also accepts events that were never registered.
EFI_STATUS EFIAPI RegisterFilterDriver(EFI_DATA_HUB_PROTOCOL* This, EFI_EVENT FilterEvent,
                                       EFI_TPL FilterTpl, UINT64 FilterClass,
                                       const EFI_GUID* FilterDataRecordGuid) {
    return FilterEvent == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnregisterFilterDriver(EFI_DATA_HUB_PROTOCOL* This, EFI_EVENT FilterEvent) {
    return EFI_SUCCESS;
}

// Not found on the first call ends a caller's loop over pictures. The outputs are left unwritten,
// so a caller must not read them after this status.
EFI_STATUS EFIAPI GetImage(EFI_OEM_BADGING_PROTOCOL* This, UINT32* Instance, UINT32* Type,
                           EFI_BADGING_FORMAT* Format, UINT8** ImageData, UINTN* ImageSize,
                           EFI_BADGING_DISPLAY_ATTRIBUTE* Attribute, UINTN* CoordinateX,
                           UINTN* CoordinateY) {
    return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetTextLocation(EFI_OEM_BADGING_PROTOCOL* This, UINT32 Location,
                                  UINTN ScreenWidth, UINTN ScreenHeight, UINTN* CoordinateX,
                                  UINTN* CoordinateY) {
    return EFI_NOT_FOUND;
}

// Components of this machine log few warnings; once the table is full, further codes are refused.
constexpr UINTN WARNING_CAPACITY = 32;
UINT32 LoggedWarnings[WARNING_CAPACITY];
// Slots below this count are filled. It grows by one for each new code and is not lowered here, so
// codes stay logged.
UINTN LoggedWarningCount;

// Searches the filled slots only. Unused slots are zero, so scanning the whole table would report
// code 0 as logged when it was not.
bool IsLogged(UINT32 code) {
    for (UINTN i = 0; i < LoggedWarningCount; i++) {
        if (LoggedWarnings[i] == code) {
            return true;
        }
    }
    return false;
}

EFI_STATUS EFIAPI LogWarning(WARNING_LOG_PROTOCOL* This, UINT32 WarningCode) {
    // The duplicate test comes before the capacity test: with all 32 slots taken, a code already
    // in the table still succeeds, while a 33rd distinct code is refused.
    if (IsLogged(WarningCode)) {
        return EFI_SUCCESS;
    }
    if (LoggedWarningCount == WARNING_CAPACITY) {
        return EFI_OUT_OF_RESOURCES;
    }
    LoggedWarnings[LoggedWarningCount++] = WarningCode;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI IsWarningLogged(WARNING_LOG_PROTOCOL* This, UINT32 WarningCode, BOOLEAN* Logged) {
    if (Logged == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *Logged = IsLogged(WarningCode) ? 1 : 0;
    return EFI_SUCCESS;
}

constinit EFI_STATUS_CODE_PROTOCOL StatusCodeProtocol = {ReportStatusCode};
constinit EFI_DATA_HUB_PROTOCOL DataHubProtocol = {LogData, GetNextRecord, RegisterFilterDriver,
                                                   UnregisterFilterDriver};
constinit EFI_OEM_BADGING_PROTOCOL BadgingProtocol = {GetImage, GetTextLocation};
constinit WARNING_LOG_PROTOCOL WarningLogProtocol = {LogWarning, IsWarningLogged};

} // namespace

EFI_STATUS InstallQuietProtocols() {
    const struct {
        const EFI_GUID* guid;
        VOID* interface;
    } protocols[] = {
        {&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, &StatusCodeProtocol},
        {&EFI_DATA_HUB_PROTOCOL_GUID, &DataHubProtocol},
        {&EFI_OEM_BADGING_PROTOCOL_GUID, &BadgingProtocol},
        {&WARNING_LOG_PROTOCOL_GUID, &WarningLogProtocol},
    };
    // Protocols installed before a failure stay installed; nothing is rolled back.
    for (const auto& protocol : protocols) {
        EFI_STATUS status = InstallIfMissing(protocol.guid, protocol.interface);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    return EFI_SUCCESS;
}
