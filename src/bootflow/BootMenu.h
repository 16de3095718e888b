// The built-in boot menu (boot flow 6): one page, built in memory, listing every boot device; the
// one chosen with Enter starts at once, Escape goes on with the normal boot.
#pragma once

#include "efi/Status.h"

struct BootFlowRecord;

// The page lives only while the menu runs; afterwards the stored tables are current again. The
// flow record is not read.
EFI_STATUS RunBootMenu(const BootFlowRecord* record);

// Byte sizes of the in-memory tables, in the record shapes of the setup data.
constexpr UINTN BOOT_MENU_PAGE_BASE_SIZE = 60;
constexpr UINTN BOOT_MENU_CONTROL_COUNT = 5;
constexpr UINT32 BOOT_MENU_LIST_VARIABLE = 12;
