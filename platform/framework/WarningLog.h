// The board's warning log (efi/platform/WarningLog.h) for firmware whose platform code keeps no
// log of its own: a table of the warning codes logged during this boot, filled with what the
// machine logged before the boot manager ran and with what is logged through the protocol.
#pragma once

#include "efi/platform/WarningLog.h"

// A boot logs few warnings; once the table is full, further codes are refused.
constexpr UINTN WARNING_LOG_CAPACITY = 32;

// The protocol comes first, so that every member finds its table from This.
struct WarningLogStandIn {
    WARNING_LOG_PROTOCOL Protocol;
    UINT32 codes[WARNING_LOG_CAPACITY];
    UINTN count;
};
static_assert(offsetof(WarningLogStandIn, Protocol) == 0);

// A log holding `codes` (each once, however often it is listed); `count` may be 0 and `codes`
// then null. EFI_OUT_OF_RESOURCES when the codes do not fit the table or pool memory is short.
[[nodiscard]] EFI_STATUS CreateWarningLogStandIn(const UINT32* codes, UINTN count,
                                                 WarningLogStandIn** log);
void DestroyWarningLogStandIn(WarningLogStandIn** log);

// Installs the protocol on *handle (a new handle when it is null) through the boot services.
[[nodiscard]] EFI_STATUS InstallWarningLogStandIn(WarningLogStandIn* log, EFI_HANDLE* handle);
