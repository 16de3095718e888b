// A Framework legacy BIOS protocol instance over a described machine, for hosts without a
// compatibility module: a 256-entry BBS table, the IDE channels behind it, and which entries hold
// a device that would boot. It answers GetBbsInfo with its live table and LegacyBoot as a legacy
// BIOS does, booting the first device of the path's class; every other member is unsupported.
#pragma once

#include "efi/framework/LegacyBios.h"

constexpr UINTN STAND_IN_BBS_ENTRIES = 256;
constexpr UINTN STAND_IN_HDD_CHANNELS = 4;

// Each entry's description lives in a table the stand-in owns, which it presents as real-mode
// memory from this segment on: entry i's text starts at offset i x STAND_IN_DESCRIPTION_SIZE.
constexpr UINT16 STAND_IN_DESCRIPTION_SEGMENT = 0xE000;
constexpr UINTN STAND_IN_DESCRIPTION_SIZE = 48;
constexpr UINT32 STAND_IN_DESCRIPTION_LINEAR = UINT32{STAND_IN_DESCRIPTION_SEGMENT} * 16;

// No entry has booted yet.
constexpr UINT16 STAND_IN_NONE_BOOTED = 0xFFFF;

// Told which entry booted; a host that ends its run there never returns.
typedef VOID (*LegacyBootedCallback)(VOID* context, UINT16 bbsIndex);

// The protocol comes first, so that every member finds its machine from This.
struct LegacyBiosStandIn {
    EFI_LEGACY_BIOS_PROTOCOL Protocol;
    BBS_TABLE bbsTable[STAND_IN_BBS_ENTRIES];
    HDD_INFO hddInfo[STAND_IN_HDD_CHANNELS];
    UINT8 bootable[STAND_IN_BBS_ENTRIES];
    CHAR8 descriptions[STAND_IN_BBS_ENTRIES][STAND_IN_DESCRIPTION_SIZE];
    UINT16 bootedEntry;
    LegacyBootedCallback booted;
    VOID* bootedContext;
};
static_assert(offsetof(LegacyBiosStandIn, Protocol) == 0);

// One device of the described machine.
struct StandInDevice {
    UINT16 bbsIndex;
    UINT16 deviceType;
    UINT16 bootPriority;
    EFI_HANDLE handle;
    // ASCII, cut to fit its slot; null for an entry without a description.
    const CHAR8* description;
    BOOLEAN bootable;
};

// A machine with every BBS entry ignored (priority 0xFFFF), the IDE channels zeroed and nothing
// booted; EFI_OUT_OF_RESOURCES when pool memory is short.
[[nodiscard]] EFI_STATUS CreateLegacyBiosStandIn(LegacyBiosStandIn** standIn);
void DestroyLegacyBiosStandIn(LegacyBiosStandIn** standIn);

// Fills the device's entry; EFI_INVALID_PARAMETER for an index beyond the table.
[[nodiscard]] EFI_STATUS DescribeStandInDevice(LegacyBiosStandIn* standIn,
                                               const StandInDevice* device);

// The stand-in's memory at a real-mode linear address, with the bytes left up to the end of the
// description table; null for an address outside that table.
const CHAR8* StandInLegacyMemory(const LegacyBiosStandIn* standIn, UINT32 linearAddress,
                                 UINTN* available);

// Installs the protocol on *handle (a new handle when it is null) through the boot services.
[[nodiscard]] EFI_STATUS InstallLegacyBiosStandIn(LegacyBiosStandIn* standIn, EFI_HANDLE* handle);
