// The layout of a FAT12/16/32 volume as its boot sector describes it, the file allocation table
// and the reading of cluster chains (Microsoft FAT file-system layout, version 1.03). The volume
// is outside input: the boot sector's fields are checked at mount, every FAT entry before it is
// followed, and a chain longer than the volume has clusters is a loop and reported as corruption.
#pragma once

#include "efi/BlockIo.h"
#include "efi/DiskIo.h"

#include <cstddef>
#include <cstdint>

namespace host {

#pragma pack(push, 1)

// The BIOS parameter block every FAT boot sector starts with.
struct FAT_BOOT_SECTOR {
    UINT8 BS_jmpBoot[3];
    CHAR8 BS_OEMName[8];
    UINT16 BPB_BytsPerSec;
    UINT8 BPB_SecPerClus;
    UINT16 BPB_RsvdSecCnt;
    UINT8 BPB_NumFATs;
    UINT16 BPB_RootEntCnt;
    UINT16 BPB_TotSec16;
    UINT8 BPB_Media;
    UINT16 BPB_FATSz16;
    UINT16 BPB_SecPerTrk;
    UINT16 BPB_NumHeads;
    UINT32 BPB_HiddSec;
    UINT32 BPB_TotSec32;
    // FAT32 only from here on.
    UINT32 BPB_FATSz32;
    UINT16 BPB_ExtFlags;
    UINT16 BPB_FSVer;
    UINT32 BPB_RootClus;
};
static_assert(sizeof(FAT_BOOT_SECTOR) == 48);
static_assert(offsetof(FAT_BOOT_SECTOR, BPB_BytsPerSec) == 11);
static_assert(offsetof(FAT_BOOT_SECTOR, BPB_RootEntCnt) == 17);
static_assert(offsetof(FAT_BOOT_SECTOR, BPB_FATSz16) == 22);
static_assert(offsetof(FAT_BOOT_SECTOR, BPB_TotSec32) == 32);
static_assert(offsetof(FAT_BOOT_SECTOR, BPB_RootClus) == 44);

#pragma pack(pop)

constexpr size_t FAT_SIGNATURE_OFFSET = 510;

enum FatType : uint8_t {
    FAT_TYPE_12,
    FAT_TYPE_16,
    FAT_TYPE_32,
};

// Marks the end of a chain in the results of NextCluster.
constexpr uint32_t FAT_END_OF_CHAIN = 0xFFFFFFFF;

struct FatVolume {
    EFI_DISK_IO_PROTOCOL* diskIo = nullptr;
    UINT32 mediaId = 0;
    FatType type = FAT_TYPE_12;
    uint32_t bytesPerCluster = 0;
    uint64_t fatOffset = 0;
    // FAT12/16: the fixed root directory region; FAT32: rootCluster starts the root's chain.
    uint64_t rootOffset = 0;
    uint32_t rootEntries = 0;
    uint32_t rootCluster = 0;
    uint64_t dataOffset = 0;
    uint32_t clusterCount = 0;
};

// A place in a chain, kept by a reader so that sequential reads do not walk from the start.
struct ChainCursor {
    uint32_t index = 0;
    uint32_t cluster = 0;
};

// A file's or directory's data: the fixed root region, or the chain from firstCluster (0 for a
// file without data).
struct FatNode {
    bool fixedRoot = false;
    uint32_t firstCluster = 0;
};

// EFI_SUCCESS with *volume filled; EFI_UNSUPPORTED when block 0 is no FAT boot sector,
// EFI_VOLUME_CORRUPTED when its fields contradict each other or the device, EFI_NO_MEDIA etc.
// as the device reports them.
EFI_STATUS MountFatVolume(EFI_BLOCK_IO_PROTOCOL* blockIo, EFI_DISK_IO_PROTOCOL* diskIo,
                          FatVolume* volume);

bool IsDataCluster(const FatVolume& volume, uint32_t cluster);

// The FAT entry of `cluster`: the next data cluster or FAT_END_OF_CHAIN; EFI_VOLUME_CORRUPTED
// for a free, reserved, bad or out-of-range entry.
EFI_STATUS NextCluster(const FatVolume& volume, uint32_t cluster, uint32_t* next);

FatNode RootNode(const FatVolume& volume);

// Reads `size` bytes at `offset` of the node's data. EFI_END_OF_FILE when the node ends first
// (the chain or the fixed region is shorter), EFI_VOLUME_CORRUPTED for a broken chain.
EFI_STATUS ReadNodeBytes(const FatVolume& volume, const FatNode& node, ChainCursor* cursor,
                         uint64_t offset, size_t size, void* buffer);

} // namespace host
