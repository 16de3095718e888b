#include "boot/LegacyDevices.h"

#include "boot/BootOptionList.h"
#include "boot/BootOrder.h"
#include "boot/DevicePathUtil.h"
#include "boot/LegacyMemory.h"
#include "boot/Variables.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/SetupData.h"

BootOption* CurrentLegacyGroup;
EFI_LEGACY_BIOS_PROTOCOL* LegacyBios;

namespace {

// BBS entries 1 to 16 are the IDE devices, two to a channel: odd entries the masters.
constexpr UINTN FIRST_IDE_ENTRY = 1;
constexpr UINTN LAST_IDE_ENTRY = 16;
constexpr UINTN IDENTIFY_MODEL_OFFSET = 54;
constexpr UINTN IDENTIFY_SATA_CAPABILITIES_OFFSET = 152;
constexpr UINT16 SATA_GENERATION_BITS = 0x0006;
// "PATA: " in the byte order of IDENTIFY strings, then the model; 33 bytes are filled and the
// text ends after 31.
constexpr UINTN MODEL_AREA_SIZE = 34;
constexpr UINTN MODEL_PREFIX_LENGTH = 6;
constexpr UINTN MODEL_COPY_LENGTH = 27;
constexpr UINTN MODEL_SWAPPED_PAIRS = 16;
constexpr UINTN MODEL_NAME_LENGTH = 31;

const CHAR16* TypeName(UINT16 deviceType) {
    switch (deviceType) {
    case BBS_FLOPPY:
        return u"Floppy";
    case BBS_HARDDISK:
        return u"Hard Drive";
    case BBS_CDROM:
        return u"CDROM";
    case BBS_EMBED_NETWORK:
        return u"Network";
    case BBS_BEV_DEVICE:
        return u"BEV Device";
    default:
        return u"Unknown";
    }
}

void CopyName(CHAR16* name, const CHAR16* text) {
    UINTN at = 0;
    for (; at + 1 < LEGACY_NAME_LENGTH && text[at] != 0; at++) {
        name[at] = text[at];
    }
    name[at] = 0;
}

// ASCII widened to UTF-16, no further than `limit` bytes and 31 characters.
void WidenName(CHAR16* name, const CHAR8* text, UINTN limit) {
    UINTN at = 0;
    for (; at + 1 < LEGACY_NAME_LENGTH && at < limit && text[at] != 0; at++) {
        // The cast to UINT8 keeps a byte above 0x7F from being sign-extended: 0xE9 becomes 0x00E9
        // and not 0xFFE9.
        name[at] = static_cast<UINT8>(text[at]);
    }
    name[at] = 0;
}

// The model name as a board's setup shows it: "PATA: " or "SATA: ", then the first 25 characters
// of the IDENTIFY model number, blanks included.
void ModelName(CHAR16* name, const ATAPI_IDENTIFY* identify) {
    const UINT8* bytes = reinterpret_cast<const UINT8*>(identify->Raw);
    // The prefix is stored with the bytes of each pair exchanged, like the model text behind it,
    // so one swapping pass puts both right: "APAT :" becomes "PATA: ".
    CHAR8 area[MODEL_AREA_SIZE] = {'A', 'P', 'A', 'T', ' ', ':'};
    UINT16 sata = identify->Raw[IDENTIFY_SATA_CAPABILITIES_OFFSET / 2];
    // A word of 0xFFFF has the generation bits set too, so it is ruled out first and leaves the
    // name at "PATA: ". Index 1 is the place that the swap moves to the front.
    if (sata != 0xFFFF && (sata & SATA_GENERATION_BITS) != 0) {
        area[1] = 'S';
    }
    // 27 bytes are copied although 25 are shown: the last character shown, at index 30, comes from
    // index 31 before the swap, so the pair has to be complete.
    CopyBytes(area + MODEL_PREFIX_LENGTH, bytes + IDENTIFY_MODEL_OFFSET, MODEL_COPY_LENGTH);
    for (UINTN pair = 0; pair < MODEL_SWAPPED_PAIRS; pair++) {
        CHAR8 first = area[2 * pair];
        area[2 * pair] = area[2 * pair + 1];
        area[2 * pair + 1] = first;
    }
    for (UINTN at = 0; at < MODEL_NAME_LENGTH; at++) {
        name[at] = static_cast<UINT8>(area[at]);
    }
    name[MODEL_NAME_LENGTH] = 0;
}

// IBV1 holds the low half of the handle and IBV2 the high half: 0x1000 and 1 give 0x100001000.
// Both fields 0 make the null handle, which EntryDevicePath treats as no device.
EFI_HANDLE EntryHandle(const BBS_TABLE* entry) {
    UINT64 handle = UINT64{entry->IBV1} | UINT64{entry->IBV2} << 32;
    return reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(handle));
}

// The device path of the handle behind the entry and its size; null when there is none or the
// firmware's path is malformed.
const EFI_DEVICE_PATH_PROTOCOL* EntryDevicePath(const BBS_TABLE* entry, UINTN* size) {
    EFI_HANDLE handle = EntryHandle(entry);
    const EFI_DEVICE_PATH_PROTOCOL* path = handle == nullptr ? nullptr : DevPathOfHandle(handle);
    *size = path == nullptr ? 0 : DevPathLength(path);
    return *size == 0 ? nullptr : path;
}

// Walks the stored paths as far as they are well formed; a path cut short ends the walk.
bool ListHoldsPath(const UINT8* list, UINTN listSize, const void* path, UINTN pathSize) {
    UINTN at = 0;
    while (at < listSize) {
        UINTN size = 0;
        // The size is measured within the bytes that are left, so a damaged last path cannot lead
        // the comparison past the value.
        if (EFI_ERROR(DevPathSizeWithin(list + at, listSize - at, &size))) {
            return false;
        }
        if (size == pathSize && CompareBytes(list + at, path, size) == 0) {
            return true;
        }
        at += size;
    }
    return false;
}

} // namespace

EFI_STATUS LocateLegacyBios() {
    // The cached pointer makes repeated calls cheap, and callers may use LegacyBios directly after
    // a success.
    if (LegacyBios != nullptr) {
        return EFI_SUCCESS;
    }
    void* interface = nullptr;
    EFI_STATUS status =
        BootServices->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr, &interface);
    if (!EFI_ERROR(status)) {
        LegacyBios = static_cast<EFI_LEGACY_BIOS_PROTOCOL*>(interface);
    }
    return status;
}

EFI_STATUS GetLegacyBbsInfo(LegacyBbsInfo* info) {
    *info = {};
    EFI_STATUS status = LocateLegacyBios();
    if (EFI_ERROR(status)) {
        return status;
    }
    status = LegacyBios->GetBbsInfo(LegacyBios, &info->hddCount, &info->hddInfo, &info->bbsCount,
                                    &info->bbsTable);
    if (!EFI_ERROR(status) && info->bbsTable == nullptr) {
        status = EFI_NOT_FOUND;
    }
    // The call may have filled some fields before it failed; clearing them again means that a
    // failure leaves null pointers and zero counts.
    if (EFI_ERROR(status)) {
        *info = {};
    }
    return status;
}

EFI_STATUS LegacyBootPath(EFI_DEVICE_PATH_PROTOCOL* path) {
    EFI_STATUS status = LocateLegacyBios();
    if (EFI_ERROR(status)) {
        return status;
    }
    return LegacyBios->LegacyBoot(LegacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH*>(path), 0,
                                  nullptr);
}

void PrioritizeLegacyDevice(const BootOption* group, UINTN position) {
    LegacyBbsInfo info;
    // The group and position are checked before the tables are fetched, so a call that has nothing
    // to choose does not reach the legacy BIOS.
    if (group == nullptr || group->LegacyDevices == nullptr ||
        position >= group->LegacyDeviceCount || EFI_ERROR(GetLegacyBbsInfo(&info))) {
        return;
    }
    for (UINTN index = 0; index < info.bbsCount; index++) {
        // BBS entries are packed: the field is reached through its entry, never bound alone.
        BBS_TABLE& entry = info.bbsTable[index];
        // Entries marked as lowest priority or to be ignored keep their mark. The others are
        // barred from booting across the whole table, whatever group they belong to.
        if (entry.BootPriority != BBS_LOWEST_PRIORITY && entry.BootPriority != BBS_IGNORE_ENTRY) {
            entry.BootPriority = BBS_DO_NOT_BOOT_FROM;
        }
    }
    // This has to follow the loop, which would otherwise bar the chosen device as well. Priority 0
    // is set whatever the entry held before, and an index beyond the present table changes nothing
    // more.
    UINT16 chosen = group->LegacyDevices[position].bbsIndex;
    if (chosen < info.bbsCount) {
        info.bbsTable[chosen].BootPriority = 0;
    }
}

void LegacyDeviceName(CHAR16* name, const BBS_TABLE* entry, UINTN bbsIndex, const HDD_INFO* hddInfo,
                      UINTN hddCount) {
    // The description is read at its real-mode address, no further than 31 characters.
    UINTN available = 0;
    const CHAR8* description =
        LegacyMemoryAt(entry->DescStringSegment, entry->DescStringOffset, &available);
    if (description != nullptr) {
        WidenName(name, description, available);
        return;
    }
    // The type name is written first and stays as the result unless IDENTIFY data can replace it.
    CopyName(name, TypeName(entry->DeviceType));
    bool ide = (entry->DeviceType == BBS_HARDDISK || entry->DeviceType == BBS_CDROM) &&
               bbsIndex >= FIRST_IDE_ENTRY && bbsIndex <= LAST_IDE_ENTRY;
    // Entry 4 gives channel 1 and device 1, the slave; entry 3 gives channel 1 and device 0, its
    // master. For entry 0 the subtraction wraps around, but `ide` is then false and the channel is
    // not used.
    UINTN channel = (bbsIndex - FIRST_IDE_ENTRY) / 2;
    if (!ide || hddInfo == nullptr || channel >= hddCount) {
        return;
    }
    UINTN device = (bbsIndex - FIRST_IDE_ENTRY) % 2;
    ModelName(name, &hddInfo[channel].IdentifyDrive[device]);
}

bool IsDeviceDisabled(const BBS_TABLE* entry) {
    UINTN pathSize = 0;
    const EFI_DEVICE_PATH_PROTOCOL* path = EntryDevicePath(entry, &pathSize);
    if (path == nullptr) {
        return true;
    }
    UINTN listSize = 0;
    UINT8* list = ReadVariable(u"DisabledDevs", &BOOT_MANAGER_VARIABLE_GUID, nullptr, &listSize);
    // Without a "DisabledDevs" value a device that has a path counts as enabled. The comparison
    // covers the complete path with its end node, so a path that merely begins alike does not
    // match.
    bool held = list != nullptr && ListHoldsPath(list, listSize, path, pathSize);
    FreeAndClear(&list);
    return held;
}

void AppendDisabledDevice(UINTN bbsIndex, UINT8** list, UINTN* size) {
    LegacyBbsInfo info;
    if (EFI_ERROR(GetLegacyBbsInfo(&info)) || bbsIndex >= info.bbsCount) {
        return;
    }
    UINTN pathSize = 0;
    const EFI_DEVICE_PATH_PROTOCOL* path = EntryDevicePath(&info.bbsTable[bbsIndex], &pathSize);
    UINTN newSize = 0;
    if (path == nullptr || !CheckedAdd(*size, pathSize, &newSize)) {
        return;
    }
    // The caller's pointer and size are updated together after the copy, so the early returns
    // leave both as they were and the value can still be extended or written.
    UINT8* larger = static_cast<UINT8*>(ReallocateBuffer(*list, *size, newSize));
    if (larger == nullptr) {
        return;
    }
    CopyBytes(larger + *size, path, pathSize);
    *list = larger;
    *size = newSize;
}

// Ordinals count legacy groups alone: in a list of group, other option, group, ordinal 1 selects
// the third entry. The result points into BootOptions and is valid only as long as that array
// stays where it is.
void SelectLegacyGroup(UINTN ordinal) {
    UINTN seen = 0;
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        if (!IsLegacyGroup(&BootOptions[i])) {
            continue;
        }
        if (seen == ordinal) {
            CurrentLegacyGroup = &BootOptions[i];
            return;
        }
        seen++;
    }
}

void RelocateLegacyQuestion(ControlRecord* control) {
    if (control == nullptr || control->ifrOp == 0 || CurrentLegacyGroup == nullptr) {
        return;
    }
    // The control keeps the address of its IFR op as an integer. The field is read and written
    // through CopyBytes because it need not be aligned.
    UINT8* questionId = reinterpret_cast<UINT8*>(static_cast<UINTN>(control->ifrOp)) + 2;
    UINT16 offset = 0;
    CopyBytes(&offset, questionId, sizeof(offset));
    // Slot 2 has template offset 4; with the record at byte 20 it becomes 4 + 20 + 6 = 30. The sum
    // replaces the template value, so a second call on the same op would add the record's offset
    // again.
    offset = static_cast<UINT16>(offset + CurrentLegacyGroup->LegacyOrderOffset +
                                 LEGACY_ORDER_SLOTS_OFFSET);
    CopyBytes(questionId, &offset, sizeof(offset));
}

// The returned name belongs to the group's device array and ends when MaintainLegacyOrder clears
// that array, so a caller must not free it or keep it beyond that.
const CHAR16* CurrentGroupDevice(UINT16* bbsIndex, UINTN position) {
    const BootOption* group = CurrentLegacyGroup;
    if (group == nullptr || group->LegacyDevices == nullptr ||
        position >= group->LegacyDeviceCount) {
        return u"";
    }
    if (bbsIndex != nullptr) {
        *bbsIndex = group->LegacyDevices[position].bbsIndex;
    }
    return group->LegacyDevices[position].name;
}
