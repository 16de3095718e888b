#include "platform/framework/LegacyBiosStandIn.h"

#include "core/Globals.h"
#include "core/Memory.h"

namespace {

// Works only for a protocol embedded in a LegacyBiosStandIn, where both share one address.
LegacyBiosStandIn* StandInOf(EFI_LEGACY_BIOS_PROTOCOL* protocol) {
    return reinterpret_cast<LegacyBiosStandIn*>(protocol);
}

EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* HddCount, HDD_INFO** HddInfo,
                             UINT16* BbsCount, BBS_TABLE** BbsTable) {
    if (This == nullptr || HddCount == nullptr || HddInfo == nullptr || BbsCount == nullptr ||
        BbsTable == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // These pointers lead into the machine and are not copies: a priority written through
    // *BbsTable changes what the next LegacyBoot picks, and the caller must not free them.
    LegacyBiosStandIn* standIn = StandInOf(This);
    *HddCount = STAND_IN_HDD_CHANNELS;
    *HddInfo = standIn->hddInfo;
    *BbsCount = STAND_IN_BBS_ENTRIES;
    *BbsTable = standIn->bbsTable;
    return EFI_SUCCESS;
}

// A legacy BIOS boots the first device of a class: the entry of that type with the lowest
// priority that may boot at all; the first such entry on a tie.
UINTN FirstDeviceOfType(const LegacyBiosStandIn* standIn, UINT16 deviceType) {
    // The entry count doubles as "none found", one past the last valid index, so callers must test
    // for it before indexing.
    UINTN chosen = STAND_IN_BBS_ENTRIES;
    for (UINTN index = 0; index < STAND_IN_BBS_ENTRIES; index++) {
        const BBS_TABLE& entry = standIn->bbsTable[index];
        if (entry.DeviceType != deviceType || entry.BootPriority == BBS_DO_NOT_BOOT_FROM ||
            entry.BootPriority == BBS_IGNORE_ENTRY) {
            continue;
        }
        // The strict comparison keeps the earlier entry on a tie: with priorities 3, 1 and 1 at
        // entries 0, 1 and 2, entry 1 is chosen.
        if (chosen == STAND_IN_BBS_ENTRIES ||
            entry.BootPriority < standIn->bbsTable[chosen].BootPriority) {
            chosen = index;
        }
    }
    return chosen;
}

// A failed legacy boot comes back with EFI_NOT_FOUND; a successful one does not come back on a
// real machine, and here returns only when no callback ends the run.
EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL* This, BBS_BBS_DEVICE_PATH* BootOption,
                             UINT32 LoadOptionsSize, VOID* LoadOptions) {
    // The node must reach at least to String, so that DeviceType lies inside it when it is read
    // below; the text itself is not used.
    if (This == nullptr || BootOption == nullptr || BootOption->Header.Type != BBS_DEVICE_PATH ||
        BootOption->Header.SubType != BBS_BBS_DP ||
        DevicePathNodeLength(&BootOption->Header) < offsetof(BBS_BBS_DEVICE_PATH, String)) {
        return EFI_INVALID_PARAMETER;
    }
    LegacyBiosStandIn* standIn = StandInOf(This);
    UINTN index = FirstDeviceOfType(standIn, BootOption->DeviceType);
    // Only the chosen entry is tried: if it cannot boot, the call fails even when a later entry of
    // the same type could, and bootedEntry keeps its former value.
    if (index == STAND_IN_BBS_ENTRIES || standIn->bootable[index] == 0) {
        return EFI_NOT_FOUND;
    }
    // Recorded before the callback, which may never return.
    standIn->bootedEntry = static_cast<UINT16>(index);
    if (standIn->booted != nullptr) {
        standIn->booted(standIn->bootedContext, standIn->bootedEntry);
    }
    return EFI_SUCCESS;
}

// In this BOOLEAN result TRUE means that the call failed, so this member and FarCall86 refuse by
// returning TRUE where the others return EFI_UNSUPPORTED.
BOOLEAN EFIAPI Int86(EFI_LEGACY_BIOS_PROTOCOL*, UINT8, EFI_IA32_REGISTER_SET*) {
    return TRUE;
}
BOOLEAN EFIAPI FarCall86(EFI_LEGACY_BIOS_PROTOCOL*, UINT16, UINT16, EFI_IA32_REGISTER_SET*, VOID*,
                         UINTN) {
    return TRUE;
}
EFI_STATUS EFIAPI CheckPciRom(EFI_LEGACY_BIOS_PROTOCOL*, EFI_HANDLE, VOID**, UINTN*, UINTN*) {
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI InstallPciRom(EFI_LEGACY_BIOS_PROTOCOL*, EFI_HANDLE, VOID**, UINTN*, UINT8*,
                                UINT8*, VOID**, UINT32*) {
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UpdateKeyboardLedStatus(EFI_LEGACY_BIOS_PROTOCOL*, UINT8) {
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ShadowAllLegacyOproms(EFI_LEGACY_BIOS_PROTOCOL*) {
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PrepareToBootEfi(EFI_LEGACY_BIOS_PROTOCOL*, UINT16*, BBS_TABLE**) {
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL*, UINTN, UINTN, UINTN, VOID**) {
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI CopyLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL*, UINTN, VOID*, VOID*) {
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI BootUnconventionalDevice(EFI_LEGACY_BIOS_PROTOCOL*, UDC_ATTRIBUTES, UINTN, VOID*,
                                           VOID*) {
    return EFI_UNSUPPORTED;
}

// The initializers are positional and must keep the order of the protocol's members.
constexpr EFI_LEGACY_BIOS_PROTOCOL STAND_IN_PROTOCOL = {Int86,
                                                        FarCall86,
                                                        CheckPciRom,
                                                        InstallPciRom,
                                                        LegacyBoot,
                                                        UpdateKeyboardLedStatus,
                                                        GetBbsInfo,
                                                        ShadowAllLegacyOproms,
                                                        PrepareToBootEfi,
                                                        GetLegacyRegion,
                                                        CopyLegacyRegion,
                                                        BootUnconventionalDevice};

// Real-mode memory ends at 1 MiB; the table's pages lie below it.
constexpr EFI_PHYSICAL_ADDRESS REAL_MODE_MEMORY_LIMIT = 0xFFFFF;
constexpr UINTN PAGE_BYTES = 4096;
constexpr UINTN DESCRIPTION_PAGES = (STAND_IN_DESCRIPTION_TABLE_SIZE + PAGE_BYTES - 1) / PAGE_BYTES;

// The description's slot, NUL-terminated, and the entry's far pointer to it: the table's
// paragraph as the segment, the rest of the address as the offset.
void StoreDescription(LegacyBiosStandIn* standIn, UINTN index, const CHAR8* description) {
    BBS_TABLE& entry = standIn->bbsTable[index];
    entry.DescStringSegment = 0;
    entry.DescStringOffset = 0;
    if (standIn->descriptions == nullptr) {
        return;
    }
    CHAR8* slot = standIn->descriptions[index];
    FillBytes(slot, STAND_IN_DESCRIPTION_SIZE, 0);
    if (description == nullptr) {
        return;
    }
    for (UINTN at = 0; at + 1 < STAND_IN_DESCRIPTION_SIZE && description[at] != 0; at++) {
        slot[at] = description[at];
    }
    UINTN table = reinterpret_cast<UINTN>(standIn->descriptions);
    entry.DescStringSegment = static_cast<UINT16>(table >> 4);
    entry.DescStringOffset = static_cast<UINT16>((table & 0xF) + index * STAND_IN_DESCRIPTION_SIZE);
}

void AllocateDescriptions(LegacyBiosStandIn* standIn) {
    EFI_PHYSICAL_ADDRESS address = REAL_MODE_MEMORY_LIMIT;
    if (EFI_ERROR(BootServices->AllocatePages(AllocateMaxAddress, EfiBootServicesData,
                                              DESCRIPTION_PAGES, &address))) {
        return;
    }
    standIn->descriptions =
        reinterpret_cast<CHAR8(*)[STAND_IN_DESCRIPTION_SIZE]>(static_cast<UINTN>(address));
    FillBytes(standIn->descriptions, STAND_IN_DESCRIPTION_TABLE_SIZE, 0);
}

} // namespace

static_assert(STAND_IN_DESCRIPTION_TABLE_SIZE + 0xF <= 0x10000,
              "every description must be reachable from one segment");

EFI_STATUS CreateLegacyBiosStandIn(LegacyBiosStandIn** standIn) {
    *standIn = static_cast<LegacyBiosStandIn*>(AllocateZeroedBuffer(sizeof(LegacyBiosStandIn)));
    if (*standIn == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    (*standIn)->Protocol = STAND_IN_PROTOCOL;
    for (BBS_TABLE& entry : (*standIn)->bbsTable) {
        entry.BootPriority = BBS_IGNORE_ENTRY;
    }
    (*standIn)->bootedEntry = STAND_IN_NONE_BOOTED;
    AllocateDescriptions(*standIn);
    return EFI_SUCCESS;
}

void DestroyLegacyBiosStandIn(LegacyBiosStandIn** standIn) {
    if (standIn != nullptr && *standIn != nullptr && (*standIn)->descriptions != nullptr) {
        (void)BootServices->FreePages(reinterpret_cast<UINTN>((*standIn)->descriptions),
                                      DESCRIPTION_PAGES);
    }
    FreeAndClear(standIn);
}

EFI_STATUS DescribeStandInDevice(LegacyBiosStandIn* standIn, const StandInDevice* device) {
    if (standIn == nullptr || device == nullptr || device->bbsIndex >= STAND_IN_BBS_ENTRIES) {
        return EFI_INVALID_PARAMETER;
    }
    BBS_TABLE& entry = standIn->bbsTable[device->bbsIndex];
    // The handle is split over two 32-bit fields, low half first: 0x123456780 becomes IBV1
    // 0x23456780 and IBV2 0x1. Holding it in a UINT64 keeps the shift by 32 defined where UINTN
    // has only 32 bits.
    UINT64 handle = reinterpret_cast<UINTN>(device->handle);
    entry.DeviceType = device->deviceType;
    entry.BootPriority = device->bootPriority;
    entry.IBV1 = static_cast<UINT32>(handle);
    entry.IBV2 = static_cast<UINT32>(handle >> 32);
    standIn->bootable[device->bbsIndex] = device->bootable ? 1 : 0;
    StoreDescription(standIn, device->bbsIndex, device->description);
    return EFI_SUCCESS;
}

// The variable argument list is read as pairs of GUID and interface, and the closing null ends it.
EFI_STATUS InstallLegacyBiosStandIn(LegacyBiosStandIn* standIn, EFI_HANDLE* handle) {
    return BootServices->InstallMultipleProtocolInterfaces(handle, &EFI_LEGACY_BIOS_PROTOCOL_GUID,
                                                           &standIn->Protocol, nullptr);
}
