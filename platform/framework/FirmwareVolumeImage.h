// Reading a PI firmware-volume image in memory: the volume header, its FFS files and their
// sections, each header checked against the bounds of what holds it. The firmware-volume
// protocol instance (FirmwareVolume.h) is built on these walkers.
#pragma once

#include "efi/PiFirmwareVolume.h"
#include "efi/Status.h"

// A volume that CheckFirmwareVolume accepted.
struct FvImage {
    const UINT8* base;
    UINTN length;
    // Offset of the first file header: after the volume header and its extension.
    UINTN firstFile;
    // What an erased byte reads as: 0xFF under erase polarity 1, else 0.
    UINT8 erasedByte;
};

// A file with a valid header. Only a live file (data valid, or marked for update) counts as
// being in the volume; deleted and half-written files are passed over.
struct FvFile {
    const EFI_FFS_FILE_HEADER* header;
    UINTN offset;
    UINTN size;
    bool live;
};

struct FvSection {
    const EFI_COMMON_SECTION_HEADER* header;
    // Header included.
    UINTN size;
};

// Checks the volume header (signature, lengths, checksum, FFS2 file system, block map, the
// extension header), every file header and, in each live file, the file checksum and every
// section header. Any fault gives EFI_VOLUME_CORRUPTED, so that a bad image is refused before
// use. The image must be 8-byte aligned, as volumes in memory are, so that every header read
// through a typed pointer is aligned.
[[nodiscard]] EFI_STATUS CheckFirmwareVolume(const VOID* image, UINTN imageSize, FvImage* volume);

// The next file with a valid header at or after *offset, which then points past it; start at
// volume.firstFile. EFI_NOT_FOUND at the end of the files or at free space.
[[nodiscard]] EFI_STATUS NextFvFile(const FvImage& volume, UINTN* offset, FvFile* file);

// As NextFvFile, but only live files other than pad files.
[[nodiscard]] EFI_STATUS NextLiveFvFile(const FvImage& volume, UINTN* offset, FvFile* file);

// The first live file of that name; EFI_NOT_FOUND when there is none.
[[nodiscard]] EFI_STATUS FindFvFile(const FvImage& volume, const EFI_GUID* name, FvFile* file);

// The instance-th section (from 0) of that type, or of any type for EFI_SECTION_ALL. Raw and pad
// files hold no sections. Encapsulation sections count as sections of their own type; what they
// enclose is not looked into.
[[nodiscard]] EFI_STATUS FindFvSection(const FvFile& file, EFI_SECTION_TYPE type, UINTN instance,
                                       FvSection* section);

// The data after the file header.
inline const UINT8* FvFileData(const FvFile& file) {
    return reinterpret_cast<const UINT8*>(file.header) + sizeof(EFI_FFS_FILE_HEADER);
}

inline UINTN FvFileDataSize(const FvFile& file) {
    return file.size - sizeof(EFI_FFS_FILE_HEADER);
}

// The contents after the 4-byte common header.
inline const UINT8* FvSectionData(const FvSection& section) {
    return reinterpret_cast<const UINT8*>(section.header) + sizeof(EFI_COMMON_SECTION_HEADER);
}

inline UINTN FvSectionDataSize(const FvSection& section) {
    return section.size - sizeof(EFI_COMMON_SECTION_HEADER);
}
