// Legacy BIOS boot devices (BBS 1.01) as the boot-option list and the browser see them:
// the legacy BIOS that boots them, their names, which of them the user disabled, the record shape
// of the "LegacyDevOrder" variable, and the group the legacy-device page edits.
#pragma once

#include "efi/Base.h"
#include "efi/framework/LegacyBios.h"

// Vendor of "LegacyDevOrder", "LegacyDev" and "LegacyGroup".
inline constexpr EFI_GUID LEGACY_DEV_ORDER_GUID = {
    0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};

// One device of a legacy group: its BBS table index and its name (at most 31 characters).
struct LegacyDevice {
    UINT16 bbsIndex;
    CHAR16 name[32];
};
static_assert(sizeof(LegacyDevice) == 66);
static_assert(offsetof(LegacyDevice, name) == 2);

constexpr UINTN LEGACY_NAME_LENGTH = 32;

// "LegacyDevOrder" is a run of these records back to back, one per device class. `length`
// counts itself and the 16-bit slots that follow, so the next record starts 4 + length bytes on.
// Slot: low byte the BBS index, high byte 0xFF for a disabled device.
#pragma pack(push, 1)
struct LegacyOrderRecord {
    UINT32 deviceType;
    UINT16 length;
};
#pragma pack(pop)
static_assert(sizeof(LegacyOrderRecord) == 6);
static_assert(offsetof(LegacyOrderRecord, length) == 4);

constexpr UINTN LEGACY_ORDER_SLOTS_OFFSET = 6;
constexpr UINTN LEGACY_ORDER_LENGTH_BASE = 4;
constexpr UINT16 LEGACY_SLOT_DISABLED = 0xFF00;

struct BootOption;
struct ControlRecord;

// The legacy group whose devices the legacy-device page shows and edits; null when none.
extern BootOption* CurrentLegacyGroup;

// The legacy BIOS, once located; it stays for the life of the driver.
extern EFI_LEGACY_BIOS_PROTOCOL* LegacyBios;

// What GetBbsInfo reports: the live tables, which the caller may change in place.
struct LegacyBbsInfo {
    UINT16 hddCount;
    HDD_INFO* hddInfo;
    UINT16 bbsCount;
    BBS_TABLE* bbsTable;
};

// Locates the legacy BIOS once; a failure leaves it unset, so that the next call tries again.
EFI_STATUS LocateLegacyBios();

// LocateLegacyBios, then GetBbsInfo; a table the legacy BIOS does not give counts as a failure.
EFI_STATUS GetLegacyBbsInfo(LegacyBbsInfo* info);

// The legacy boot of a BBS path without load options; the locate failure without a legacy BIOS.
EFI_STATUS LegacyBootPath(EFI_DEVICE_PATH_PROTOCOL* path);

// Makes the device at that position of the group the only one a legacy boot of the group's class
// may take; nothing without a legacy BIOS or for a position beyond the group.
void PrioritizeLegacyDevice(const BootOption* group, UINTN position);

// The name of a BBS entry (LEGACY_NAME_LENGTH code units with the NUL): its description when it
// has one, otherwise its type's name, which an IDE disk or CD-ROM replaces with the model name
// of its IDENTIFY data.
void LegacyDeviceName(CHAR16* name, const BBS_TABLE* entry, UINTN bbsIndex, const HDD_INFO* hddInfo,
                      UINTN hddCount);

// True when the entry's device path is in "DisabledDevs", and for an entry without a device.
bool IsDeviceDisabled(const BBS_TABLE* entry);

// Appends the path of the device at that BBS index to a "DisabledDevs" value being built; nothing
// when there is no such device or memory is short.
void AppendDisabledDevice(UINTN bbsIndex, UINT8** list, UINTN* size);

// CurrentLegacyGroup becomes the n-th legacy group of the boot-option list (from 0); unchanged
// when there are not that many.
void SelectLegacyGroup(UINTN ordinal);

// Moves a template question for slot k onto slot k of the current group's record: the question
// offset at byte 2 of the control's IFR op grows by the record's offset + 6.
void RelocateLegacyQuestion(ControlRecord* control);

// The name of the device at that position of CurrentLegacyGroup, its BBS index stored when asked
// for; an empty string, the index untouched, for a position beyond the group.
const CHAR16* CurrentGroupDevice(UINT16* bbsIndex, UINTN position);
