// Boot priorities of the legacy devices in the BBS table: which entries can boot at all, and the
// order the setup variable's boot-order settings give them.
#pragma once

#include "efi/framework/LegacyBios.h"

// The legacy BIOS's table always has this many entries.
constexpr UINTN BBS_TABLE_ENTRIES = 256;

// Offsets in the setup variable, and the length of the copy the priorities read.
constexpr UINTN SETUP_PRIORITY_MODE_OFFSET = 332;
constexpr UINTN SETUP_CLASS_ORDER_OFFSET = 334;
constexpr UINTN SETUP_HARD_DISK_ORDER_OFFSET = 343;
constexpr UINTN SETUP_CDROM_ORDER_OFFSET = 352;
constexpr UINTN SETUP_FLOPPY_ORDER_OFFSET = 357;
constexpr UINTN SETUP_POSITION_ORDER_OFFSET = 362;
constexpr UINTN SETUP_UEFI_FIRST_OFFSET = 396;
constexpr UINTN SETUP_PRIORITY_BYTES = 397;

// What the scan of the table found: whether anything can boot, the first priority not yet taken
// and the entry that holds the highest real priority (or none).
struct BbsScan {
    bool bootable;
    UINT16 next;
    BBS_TABLE* top;
};

// Marks entries whose media cannot boot as "do not boot from" and finds the rest.
BbsScan ScanBbsTable(BBS_TABLE* table);

void AssignByClass(BBS_TABLE* table, BbsScan* scan, UINT8* setup);
void AssignByPosition(BBS_TABLE* table, BbsScan* scan, const UINT8* setup);

// The entry with the smallest priority below "ignore"; the first on a tie; null when none.
BBS_TABLE* HighestPriorityEntry(BBS_TABLE* table);
