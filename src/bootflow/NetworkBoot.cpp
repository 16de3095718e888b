#include "bootflow/NetworkBoot.h"

#include "boot/BootOptionList.h"
#include "boot/BootStart.h"
#include "boot/LegacyDevices.h"
#include "boot/LegacyOrder.h"
#include "boot/Variables.h"
#include "core/Memory.h"

namespace {

constexpr UINT16 NETWORK_BOOT_TYPES[] = {BBS_EMBED_NETWORK, BBS_HARDDISK, BBS_FLOPPY, BBS_CDROM};

void BarEveryEntry(const LegacyBbsInfo* bbs) {
    for (UINTN index = 0; index < bbs->bbsCount; index++) {
        // BBS entries are packed: the field is reached through its entry, never bound alone.
        BBS_TABLE& entry = bbs->bbsTable[index];
        // Entries marked lowest or ignore keep their mark; priorities left from earlier are
        // overwritten, so they cannot compete with the new numbers.
        if (entry.BootPriority != BBS_LOWEST_PRIORITY && entry.BootPriority != BBS_IGNORE_ENTRY) {
            entry.BootPriority = BBS_DO_NOT_BOOT_FROM;
        }
    }
}

// The result points into BootOptions, so the list must stay as it is until the option has been
// started.
BootOption* ChooseNetworkOption() {
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        UINT16 deviceType = 0;
        if (LegacyGroupDeviceType(&BootOptions[i], &deviceType) &&
            deviceType == BBS_EMBED_NETWORK) {
            return &BootOptions[i];
        }
    }
    return BootOptionCount == 0 ? nullptr : &BootOptions[BootOptionCount - 1];
}

// Every slot of the record gets the priority; a slot beyond the table (a disabled device among
// them, whose high byte is set) names no entry.
void PrioritizeRecord(const LegacyBbsInfo* bbs, const UINT8* record, UINTN recordSize,
                      UINT16 priority) {
    for (UINTN at = LEGACY_ORDER_SLOTS_OFFSET; at + 1 < recordSize; at += 2) {
        // Slots are little-endian: bytes 02 00 name entry 2, while 02 FF gives 0xFF02, which lies
        // beyond the table and is skipped.
        UINT16 index = static_cast<UINT16>(record[at] | record[at + 1] << 8);
        if (index < bbs->bbsCount) {
            bbs->bbsTable[index].BootPriority = priority;
        }
    }
}

void PrioritizeTypes(const LegacyBbsInfo* bbs, const UINT8* order, UINTN size,
                     const UINT16* deviceTypes, UINTN typeCount) {
    // The counter moves once per matching record, not per device or type. With a hard-disk record
    // stored before a network one and network listed first, the network devices get 0 and the
    // disks 1. An entry named in two matching records keeps the later number.
    UINT16 counter = 0;
    for (UINTN t = 0; t < typeCount; t++) {
        UINT32 type = 0;
        UINTN recordSize = 0;
        for (UINTN at = 0; LegacyOrderRecordAt(order, size, at, &type, &recordSize);
             at += recordSize) {
            if (type == deviceTypes[t]) {
                PrioritizeRecord(bbs, order + at, recordSize, counter++);
            }
        }
    }
}

} // namespace

EFI_STATUS BootFromNetwork(VOID* flowRecord) {
    LegacyPriorityBoot(NETWORK_BOOT_TYPES, sizeof(NETWORK_BOOT_TYPES) / sizeof(UINT16));
    return EFI_SUCCESS;
}

void LegacyPriorityBoot(const UINT16* deviceTypes, UINTN typeCount) {
    LegacyBbsInfo bbs;
    if (EFI_ERROR(GetLegacyBbsInfo(&bbs))) {
        return;
    }
    BarEveryEntry(&bbs);
    BootOption* option = ChooseNetworkOption();
    if (option == nullptr) {
        return;
    }
    UINTN size = 0;
    UINT8* order = ReadVariable(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, nullptr, &size);
    if (order == nullptr) {
        return;
    }
    PrioritizeTypes(&bbs, order, size, deviceTypes, typeCount);
    FreeAndClear(&order);
    (void)StartLoadOption(option);
}
