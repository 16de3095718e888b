// A device path in the text form of UEFI 2.x, section 10.6 ("Device Path to Text"), as a person
// knows it from the shell and from efibootmgr -v:
//   PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x0,0x0)/HD(1,GPT,<GUID>,0x800,0x8000)/\EFI\BOOT\BOOTX64.EFI
// Nodes this form names are shown by name; any other node, and a node too short for the fields
// of its kind, as Path(type,subtype,hex bytes) or the type's own generic form (HardwarePath,
// AcpiPath, Msg, MediaPath, BbsPath). Freestanding: the test loader runs it in real firmware.
#pragma once

#include "efi/DevicePath.h"

// Writes the text of `path` into `text` (capacity units with the NUL), cut when it is full, and
// returns the number of units written. The walk ends at the end-entire node, at a node shorter
// than its header, or after `maxNodes` nodes; an end-instance node shows as ','.
UINTN DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxNodes, CHAR16* text,
                       UINTN capacity);
