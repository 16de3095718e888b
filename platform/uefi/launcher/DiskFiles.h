// Reading whole files from the FAT volume the launcher was loaded from, through its loaded
// image's DeviceHandle and the simple file system there.
#pragma once

#include "efi/SimpleFileSystem.h"

// The root folder of the volume that holds the image; the caller closes it.
[[nodiscard]] EFI_STATUS OpenOwnVolume(EFI_HANDLE imageHandle, EFI_FILE_PROTOCOL** root);

// The whole file at path (from the root) in a pool buffer the caller frees.
[[nodiscard]] EFI_STATUS ReadDiskFile(EFI_FILE_PROTOCOL* root, const CHAR16* path, UINT8** buffer,
                                      UINTN* size);

// The info record of the next entry of an open folder, in a pool buffer the caller frees;
// EFI_NOT_FOUND after the last entry.
[[nodiscard]] EFI_STATUS ReadFolderEntry(EFI_FILE_PROTOCOL* folder, EFI_FILE_INFO** entry);
