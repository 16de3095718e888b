// A Framework legacy BIOS protocol instance over a described machine, for hosts without a
// compatibility module: a 256-entry BBS table, the IDE channels behind it, and which entries hold
// a device that would boot. It answers GetBbsInfo with its live table and LegacyBoot as a legacy
// BIOS does, booting the first device of the path's class; every other member is unsupported.
#pragma once

#include "efi/framework/LegacyBios.h"

constexpr UINTN STAND_IN_BBS_ENTRIES = 256;
constexpr UINTN STAND_IN_HDD_CHANNELS = 4;

// Each entry's description lives in a table of real-mode memory the stand-in takes from the boot
// services below 1 MiB, as a legacy BIOS keeps its strings there; entry i's text starts
// i x STAND_IN_DESCRIPTION_SIZE bytes in, and the entry's far pointer names that very address.
constexpr UINTN STAND_IN_DESCRIPTION_SIZE = 48;
constexpr UINTN STAND_IN_DESCRIPTION_TABLE_SIZE = STAND_IN_BBS_ENTRIES * STAND_IN_DESCRIPTION_SIZE;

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
    // STAND_IN_BBS_ENTRIES slots in real-mode memory; null when there was none to be had, and
    // then no entry has a description.
    CHAR8 (*descriptions)[STAND_IN_DESCRIPTION_SIZE];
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
// booted; EFI_OUT_OF_RESOURCES when pool memory is short. Without real-mode memory for the
// descriptions the machine is made all the same, its devices named by their types.
[[nodiscard]] EFI_STATUS CreateLegacyBiosStandIn(LegacyBiosStandIn** standIn);
void DestroyLegacyBiosStandIn(LegacyBiosStandIn** standIn);

// Fills the device's entry; EFI_INVALID_PARAMETER for an index beyond the table.
[[nodiscard]] EFI_STATUS DescribeStandInDevice(LegacyBiosStandIn* standIn,
                                               const StandInDevice* device);

// Installs the protocol on *handle (a new handle when it is null) through the boot services.
[[nodiscard]] EFI_STATUS InstallLegacyBiosStandIn(LegacyBiosStandIn* standIn, EFI_HANDLE* handle);
