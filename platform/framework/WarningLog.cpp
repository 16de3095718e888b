/*
 * Keeps a fixed table of distinct warning codes and serves it through a protocol that can add a
 * code or ask for one. Creation fills the table through the same Log function that later protocol
 * calls use, so the rules on duplicates and on a full table hold for both. The protocol members
 * recover the log from their This pointer, so no global state is involved.
 */
#include "platform/framework/WarningLog.h"

#include "core/Globals.h"
#include "core/Memory.h"

namespace {

// The cast is valid because the protocol sits at offset 0 of the log, which the header asserts.
WarningLogStandIn* StandInOf(WARNING_LOG_PROTOCOL* protocol) {
    return reinterpret_cast<WarningLogStandIn*>(protocol);
}

// Entries below count are the filled ones; the zeros behind them are not compared, so code 0 is
// reported as logged just when it was really added.
bool IsLogged(const WarningLogStandIn* log, UINT32 code) {
    for (UINTN index = 0; index < log->count; index++) {
        if (log->codes[index] == code) {
            return true;
        }
    }
    return false;
}

// A warning is a fact about this boot: logging it again changes nothing.
EFI_STATUS Log(WarningLogStandIn* log, UINT32 code) {
    // Looking for a duplicate before checking the capacity lets a code that is already in a full
    // table succeed; a new code is refused there.
    if (IsLogged(log, code)) {
        return EFI_SUCCESS;
    }
    if (log->count == WARNING_LOG_CAPACITY) {
        return EFI_OUT_OF_RESOURCES;
    }
    log->codes[log->count++] = code;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LogWarning(WARNING_LOG_PROTOCOL* This, UINT32 WarningCode) {
    if (This == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    return Log(StandInOf(This), WarningCode);
}

EFI_STATUS EFIAPI IsWarningLogged(WARNING_LOG_PROTOCOL* This, UINT32 WarningCode, BOOLEAN* Logged) {
    if (This == nullptr || Logged == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *Logged = IsLogged(StandInOf(This), WarningCode) ? 1 : 0;
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS CreateWarningLogStandIn(const UINT32* codes, UINTN count, WarningLogStandIn** log) {
    if (log == nullptr || (codes == nullptr && count != 0)) {
        return EFI_INVALID_PARAMETER;
    }
    auto* created =
        static_cast<WarningLogStandIn*>(AllocateZeroedBuffer(sizeof(WarningLogStandIn)));
    if (created == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    created->Protocol = {LogWarning, IsWarningLogged};
    // Duplicates take no room: a list of 40 codes with 32 distinct values fits, while a 33rd
    // distinct value releases the half-filled log and leaves the caller's pointer untouched.
    for (UINTN index = 0; index < count; index++) {
        if (EFI_ERROR(Log(created, codes[index]))) {
            FreeAndClear(&created);
            return EFI_OUT_OF_RESOURCES;
        }
    }
    *log = created;
    return EFI_SUCCESS;
}

void DestroyWarningLogStandIn(WarningLogStandIn** log) {
    FreeAndClear(log);
}

EFI_STATUS InstallWarningLogStandIn(WarningLogStandIn* log, EFI_HANDLE* handle) {
    if (log == nullptr || handle == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    return BootServices->InstallProtocolInterface(handle, &WARNING_LOG_PROTOCOL_GUID,
                                                  EFI_NATIVE_INTERFACE, &log->Protocol);
}
