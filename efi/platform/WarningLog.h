// This board's own warning-log protocol: platform components log numbered warnings during a boot,
// and the boot manager asks which were logged so that it can show them before setup.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID WARNING_LOG_PROTOCOL_GUID = {
    0xDAED21EC, 0x43DC, 0x4318, {0xB3, 0x71, 0xF6, 0x80, 0x6D, 0x8E, 0x62, 0xF9}};

struct WARNING_LOG_PROTOCOL;

// Records that a warning of that code happened during this boot; logging it twice is one warning.
typedef EFI_STATUS(EFIAPI* WARNING_LOG_LOG_WARNING)(WARNING_LOG_PROTOCOL* This, UINT32 WarningCode);
// *Logged is set to 1 when a warning of that code was logged during this boot, else 0.
typedef EFI_STATUS(EFIAPI* WARNING_LOG_IS_WARNING_LOGGED)(WARNING_LOG_PROTOCOL* This,
                                                          UINT32 WarningCode, BOOLEAN* Logged);

struct WARNING_LOG_PROTOCOL {
    WARNING_LOG_LOG_WARNING LogWarning;
    WARNING_LOG_IS_WARNING_LOGGED IsWarningLogged;
};
static_assert(sizeof(WARNING_LOG_PROTOCOL) == 16);
static_assert(offsetof(WARNING_LOG_PROTOCOL, IsWarningLogged) == 8);
