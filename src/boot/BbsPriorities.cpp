/*
 * Turns the setup's boot-order bytes into boot priorities in the BBS table, where a smaller number
 * boots earlier. ScanBbsTable has to run first: it rules out entries without bootable media and
 * fills the BbsScan whose next and top the two assigners then use. AssignByClass numbers whole
 * device classes and then reorders within them, while AssignByPosition picks single entries by
 * their place in the table. Both write into the table itself, from which HighestPriorityEntry
 * reads the winner.
 */
#include "boot/BbsPriorities.h"

#include "boot/BbsMedia.h"

namespace {

constexpr UINTN CLASS_ORDER_BYTES = 4;
constexpr UINTN HARD_DISK_ORDER_BYTES = 8;
constexpr UINTN CDROM_ORDER_BYTES = 4;
constexpr UINTN FLOPPY_ORDER_BYTES = 4;
constexpr UINTN POSITION_ORDER_BYTES = 16;

// The setup's device-class codes 1 to 4, as BBS device types.
constexpr UINT16 CLASS_DEVICE_TYPES[] = {BBS_HARDDISK, BBS_CDROM, BBS_EMBED_NETWORK, BBS_FLOPPY};

// Markers share the priority field with real numbers, so they are filtered out here; otherwise a
// marker would become the top entry and push the next free priority beyond it.
bool IsRealPriority(UINT16 priority) {
    return priority != BBS_UNPRIORITIZED_ENTRY && priority != BBS_LOWEST_PRIORITY &&
           priority < BBS_DO_NOT_BOOT_FROM;
}

UINTN CountOfType(const BBS_TABLE* table, UINT16 type) {
    UINTN count = 0;
    for (UINTN i = 0; i < BBS_TABLE_ENTRIES; i++) {
        count += table[i].DeviceType == type ? 1 : 0;
    }
    return count;
}

BBS_TABLE* FirstOfType(BBS_TABLE* table, UINT16 type, const BBS_TABLE* top, bool skipLowest) {
    for (UINTN i = 0; i < BBS_TABLE_ENTRIES; i++) {
        BBS_TABLE* entry = &table[i];
        if (entry->DeviceType == type && entry != top &&
            !(skipLowest && entry->BootPriority == BBS_LOWEST_PRIORITY)) {
            return entry;
        }
    }
    return nullptr;
}

// Hands out priorities again within one device class, in the order its setup bytes give, starting
// from the value the class's first entry holds.
void OrderClass(BBS_TABLE* table, BbsScan* scan, UINT16 type, const UINT8* order, UINTN bytes,
                bool isFloppy) {
    BBS_TABLE* first = FirstOfType(table, type, scan->top, isFloppy);
    if (first != nullptr) {
        scan->next = first->BootPriority;
    }
    for (UINTN b = 0; b < bytes; b++) {
        UINTN ordinal = 0;
        for (UINTN i = 0; i < BBS_TABLE_ENTRIES; i++) {
            BBS_TABLE* entry = &table[i];
            // The short circuit advances the ordinal only on entries of this class, so ordinals
            // run from 1 and an order byte of 0 matches nothing. With two disks at priorities 4
            // and 5 and order bytes 2, 1, the second disk gets 4 and the first gets 5.
            if (entry->DeviceType != type || ++ordinal != order[b]) {
                continue;
            }
            UINT16 priority = entry->BootPriority;
            bool kept = entry == scan->top || priority == BBS_DO_NOT_BOOT_FROM ||
                        (isFloppy && priority == BBS_LOWEST_PRIORITY);
            if (!kept) {
                entry->BootPriority = scan->next++;
            }
            // A kept entry ends the search as well, so its order byte uses up no priority.
            break;
        }
    }
}

void AssignUnprioritized(BBS_TABLE* table, BbsScan* scan, bool anyType, UINT16 type) {
    for (UINTN i = 0; i < BBS_TABLE_ENTRIES; i++) {
        // An entry numbered here is no longer unprioritized, so a class code that occurs twice in
        // the setup changes nothing the second time.
        if (table[i].BootPriority == BBS_UNPRIORITIZED_ENTRY &&
            (anyType || table[i].DeviceType == type)) {
            table[i].BootPriority = scan->next++;
        }
    }
}

} // namespace

BbsScan ScanBbsTable(BBS_TABLE* table) {
    BbsScan scan = {false, 0, nullptr};
    for (UINTN i = 0; i < BBS_TABLE_ENTRIES; i++) {
        BBS_TABLE* entry = &table[i];
        if (entry->BootPriority == BBS_IGNORE_ENTRY ||
            entry->BootPriority == BBS_DO_NOT_BOOT_FROM) {
            continue;
        }
        if (!BbsMediaCanBoot(entry)) {
            entry->BootPriority = BBS_DO_NOT_BOOT_FROM;
            continue;
        }
        scan.bootable = true;
        // Priorities 0, 3, 1 leave next at 4 and top on the entry with 3. An entry that equals the
        // highest so far is below next, so the earlier one stays top.
        if (IsRealPriority(entry->BootPriority) && entry->BootPriority >= scan.next) {
            scan.next = entry->BootPriority + 1;
            scan.top = entry;
        }
    }
    return scan;
}

void AssignByClass(BBS_TABLE* table, BbsScan* scan, UINT8* setup) {
    for (UINTN b = 0; b < CLASS_ORDER_BYTES; b++) {
        UINT8 code = setup[SETUP_CLASS_ORDER_OFFSET + b];
        // Code 2 selects index 1, the CD-ROM class. The range test also keeps the index inside the
        // four-element array.
        if (code >= 1 && code <= CLASS_ORDER_BYTES) {
            AssignUnprioritized(table, scan, false, CLASS_DEVICE_TYPES[code - 1]);
        }
    }
    // Picks up entries whose class the setup did not name; the type argument is ignored in this
    // call.
    AssignUnprioritized(table, scan, true, 0);
    UINT8* hardDiskOrder = setup + SETUP_HARD_DISK_ORDER_OFFSET;
    UINTN hardDisks = CountOfType(table, BBS_HARDDISK);
    // With two disks, bytes 2 to 7 are cleared, so a leftover byte cannot number a disk a second
    // time.
    for (UINTN b = hardDisks; b < HARD_DISK_ORDER_BYTES; b++) {
        hardDiskOrder[b] = 0;
    }
    OrderClass(table, scan, BBS_HARDDISK, hardDiskOrder, HARD_DISK_ORDER_BYTES, false);
    OrderClass(table, scan, BBS_CDROM, setup + SETUP_CDROM_ORDER_OFFSET, CDROM_ORDER_BYTES, false);
    OrderClass(table, scan, BBS_FLOPPY, setup + SETUP_FLOPPY_ORDER_OFFSET, FLOPPY_ORDER_BYTES,
               true);
}

void AssignByPosition(BBS_TABLE* table, BbsScan* scan, const UINT8* setup) {
    for (UINTN b = 0; b < POSITION_ORDER_BYTES; b++) {
        UINT8 wanted = setup[SETUP_POSITION_ORDER_OFFSET + b];
        UINTN count = 1;
        for (UINTN i = 0; i < BBS_TABLE_ENTRIES; i++) {
            BBS_TABLE* entry = &table[i];
            UINT16 priority = entry->BootPriority;
            if (priority == BBS_UNPRIORITIZED_ENTRY) {
                if (count == wanted) {
                    entry->BootPriority = scan->next++;
                    break;
                }
                // Entries numbered earlier still count, so positions stay stable from byte to
                // byte; only the top entry and ignored ones are left out. With priorities 0,
                // unprioritized, unprioritized, a wanted position of 2 gives the third entry
                // priority 1.
                count++;
            } else if ((priority < scan->next && entry != scan->top) ||
                       priority == BBS_LOWEST_PRIORITY || priority == BBS_DO_NOT_BOOT_FROM) {
                count++;
            }
        }
    }
}

BBS_TABLE* HighestPriorityEntry(BBS_TABLE* table) {
    BBS_TABLE* best = nullptr;
    for (UINTN i = 0; i < BBS_TABLE_ENTRIES; i++) {
        if (table[i].BootPriority < BBS_IGNORE_ENTRY &&
            (best == nullptr || table[i].BootPriority < best->BootPriority)) {
            best = &table[i];
        }
    }
    return best;
}
