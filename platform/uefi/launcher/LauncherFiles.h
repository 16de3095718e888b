// What the launcher reads from the FAT volume it was loaded from. The QEMU harness and the README
// put these files there; the names are fixed so that the launcher needs no configuration:
//
//   \BOOTMGR\Companion.efi      the companion driver (build/uefi/Companion.efi)
//   \BOOTMGR\BootManager.efi    the boot manager driver (build/uefi/BootManager.efi)
//   \BOOTMGR\BootManager.fv     the board's firmware volume, as `boardc --out DIR` writes it
//   \BOOTMGR\FORMS\<Name>.ifr   each form set's IFR package, with <Name>.strings beside it (the
//                               other files `boardc` writes); installed in directory order
//   \BOOTMGR\Timeout.txt        optional: the boot time-out in seconds, in decimal (0 to 65535),
//                               written into "Setup" on every start so tests can choose it
//
// The launcher itself may sit anywhere on the volume, usually at \EFI\BOOT\BOOTX64.EFI.
#pragma once

#include "efi/Base.h"

inline constexpr const CHAR16* COMPANION_FILE = u"\\BOOTMGR\\Companion.efi";
inline constexpr const CHAR16* BOOT_MANAGER_FILE = u"\\BOOTMGR\\BootManager.efi";
inline constexpr const CHAR16* BOARD_VOLUME_FILE = u"\\BOOTMGR\\BootManager.fv";
inline constexpr const CHAR16* FORMS_FOLDER = u"\\BOOTMGR\\FORMS";
inline constexpr const CHAR16* TIMEOUT_FILE = u"\\BOOTMGR\\Timeout.txt";
