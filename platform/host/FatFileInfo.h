// The EFI_FILE_INFO and EFI_FILE_SYSTEM_INFO records (UEFI 2.x, section 13.5) that the FAT file
// system hands out, built as byte records so that they can be copied into any caller buffer.
#pragma once

#include "platform/host/FatDirectory.h"

#include <cstdint>
#include <vector>

namespace host {

// `entry` null stands for the root directory, which has no entry of its own.
std::vector<uint8_t> BuildFileInfo(const FatVolume& volume, const FatDirEntry* entry);
std::vector<uint8_t> BuildFileSystemInfo(const FatVolume& volume);

// Copies a record out the way GetInfo and directory reads do: EFI_BUFFER_TOO_SMALL with the size
// needed in *bufferSize when it does not fit.
EFI_STATUS CopyRecordOut(const std::vector<uint8_t>& record, UINTN* bufferSize, void* buffer);

} // namespace host
