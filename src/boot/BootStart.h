// Starting one boot device. Every boot of the system, whatever chose the device, ends in
// StartBootOption: it tells the platform that a boot is near (the ready-to-boot event group),
// takes the console out of graphics mode, and either hands a BBS path to the legacy BIOS or loads
// and starts a UEFI image, then takes the console back when the image returns.
#pragma once

#include "efi/DevicePath.h"
#include "efi/Status.h"

// The file a removable medium boots when a path names only its file system (UEFI 2.x, section
// 3.5.1.1, for x64).
inline constexpr CHAR16 REMOVABLE_MEDIA_BOOT_FILE[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

// The attribute the boot manager's screen is cleared to when a started image failed.
constexpr UINT8 BOOT_FAILED_SCREEN_ATTRIBUTE = 0x7F;

// Signals the ready-to-boot event group, which drivers that must act before any boot listen to.
[[nodiscard]] EFI_STATUS SignalReadyToBoot();

// Starts the device the path names, handing the image the load options (the caller's buffer
// itself, not a copy). A path of unknown size is walked at most DEVICE_PATH_SIZE_LIMIT bytes; a
// malformed one is refused with EFI_INVALID_PARAMETER before anything is signalled. Otherwise
// the status of the ready-to-boot signal when that fails, of the legacy boot, of the load, or of
// StartImage.
EFI_STATUS StartBootOption(EFI_DEVICE_PATH_PROTOCOL* devicePath, VOID* loadOptions,
                           UINT32 loadOptionsSize);

// The full path of the partition a short-form hard-drive path names (its first node a hard-drive
// node), matched by partition number, signature type and signature, followed by the rest of the
// short path. A new buffer the caller frees; null when no partition matches or the path is
// malformed.
EFI_DEVICE_PATH_PROTOCOL* ExpandHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL* shortPath);

struct BootOption;

// Starts an entry of the boot-option list with "BootCurrent" naming it while it runs, as UEFI
// asks of a boot manager for every Boot#### it starts: written before the start, deleted when the
// start comes back. EFI_INVALID_PARAMETER for optional data too large to hand over; otherwise
// StartBootOption's status.
EFI_STATUS StartLoadOption(const BootOption* option);

// Starts the entry of the boot-option list that holds the row through StartLoadOption.
// EFI_OUT_OF_RESOURCES when no entry holds the row; otherwise StartLoadOption's status.
EFI_STATUS BootDeviceAtRow(UINT16 row);

// Tries the file in each firmware volume in turn until one starts. The first success, or the
// last failure; EFI_UNSUPPORTED when there is no firmware volume.
EFI_STATUS StartFirmwareVolumeFile(const EFI_GUID* fileName);

// The same over every simple file system, with the file path (UTF-16, from the root).
EFI_STATUS StartFileOnAnyFileSystem(const CHAR16* filePath);

// Points the image's loaded-image protocol at the caller's load options; nothing when the handle
// has no such protocol.
void SetImageLoadOptions(EFI_HANDLE image, VOID* loadOptions, UINT32 loadOptionsSize);
