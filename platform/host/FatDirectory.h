// Directories of a FAT volume: 32-byte entries with their long-name sequences (the VFAT long
// file names), lookups by name, and the volume label. Entries are outside input: a long-name
// sequence whose order numbers, checksum or fields do not fit is dropped in favour of the short
// name, and a directory ends at the first free entry, at the end of its data, or after the most
// entries a FAT directory may hold.
#pragma once

#include "platform/host/FatVolume.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

#pragma pack(push, 1)

struct FAT_DIRECTORY_ENTRY {
    CHAR8 DIR_Name[11];
    UINT8 DIR_Attr;
    UINT8 DIR_NTRes;
    UINT8 DIR_CrtTimeTenth;
    UINT16 DIR_CrtTime;
    UINT16 DIR_CrtDate;
    UINT16 DIR_LstAccDate;
    UINT16 DIR_FstClusHI;
    UINT16 DIR_WrtTime;
    UINT16 DIR_WrtDate;
    UINT16 DIR_FstClusLO;
    UINT32 DIR_FileSize;
};
static_assert(sizeof(FAT_DIRECTORY_ENTRY) == 32);
static_assert(offsetof(FAT_DIRECTORY_ENTRY, DIR_FstClusHI) == 20);
static_assert(offsetof(FAT_DIRECTORY_ENTRY, DIR_FileSize) == 28);

struct FAT_LONG_NAME_ENTRY {
    UINT8 LDIR_Ord;
    UINT16 LDIR_Name1[5];
    UINT8 LDIR_Attr;
    UINT8 LDIR_Type;
    UINT8 LDIR_Chksum;
    UINT16 LDIR_Name2[6];
    UINT16 LDIR_FstClusLO;
    UINT16 LDIR_Name3[2];
};
static_assert(sizeof(FAT_LONG_NAME_ENTRY) == 32);
static_assert(offsetof(FAT_LONG_NAME_ENTRY, LDIR_Name2) == 14);
static_assert(offsetof(FAT_LONG_NAME_ENTRY, LDIR_Name3) == 28);

#pragma pack(pop)

constexpr uint8_t FAT_ATTR_READ_ONLY = 0x01;
constexpr uint8_t FAT_ATTR_VOLUME_ID = 0x08;
constexpr uint8_t FAT_ATTR_DIRECTORY = 0x10;
constexpr uint8_t FAT_ATTR_LONG_NAME = 0x0F;

// A FAT directory holds at most 65536 entries.
constexpr uint32_t FAT_MAX_DIRECTORY_ENTRIES = 0x10000;
constexpr size_t FAT_MAX_NAME_LENGTH = 255;

struct FatDirEntry {
    FAT_DIRECTORY_ENTRY entry{};
    // The long name when a valid sequence came before the entry, else the short name.
    std::u16string name;
    std::u16string shortName;
    // The index of the entry after this one, where the next read continues.
    uint32_t nextIndex = 0;

    bool isDirectory() const { return (entry.DIR_Attr & FAT_ATTR_DIRECTORY) != 0; }
    uint32_t firstCluster(const FatVolume& volume) const;
};

// The next file or directory at or after *index; EFI_NOT_FOUND at the end of the directory.
// Deleted entries, volume labels and long-name pieces are passed over.
EFI_STATUS ReadDirectoryEntry(const FatVolume& volume, const FatNode& directory,
                              ChainCursor* cursor, uint32_t index, FatDirEntry* out);

// Case-insensitive lookup by long or short name; "." and ".." are the caller's.
EFI_STATUS FindDirectoryEntry(const FatVolume& volume, const FatNode& directory,
                              std::u16string_view name, FatDirEntry* out);

// The data of an entry: a directory must start at a data cluster (".." of a first-level
// directory names the root with cluster 0), a file at a data cluster or at 0 when it is empty.
EFI_STATUS NodeOfEntry(const FatVolume& volume, const FatDirEntry& entry, FatNode* node);

// The label entry of the root directory; empty when there is none.
std::u16string VolumeLabel(const FatVolume& volume);

bool FatNamesEqual(std::u16string_view a, std::u16string_view b);

} // namespace host
