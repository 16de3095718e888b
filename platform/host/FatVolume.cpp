#include "platform/host/FatVolume.h"

#include <cstring>

namespace host {

namespace {

constexpr uint32_t FAT12_CLUSTER_LIMIT = 4085;
constexpr uint32_t FAT16_CLUSTER_LIMIT = 65525;
constexpr uint32_t MAX_CLUSTER_BYTES = 0x10000;
constexpr uint16_t FAT32_MIRRORING_OFF = 0x0080;

bool PowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// A read inside the checked layout that the device still refuses means the layout lied.
EFI_STATUS ReadVolume(const FatVolume& volume, uint64_t offset, size_t size, void* buffer) {
    EFI_STATUS status =
        volume.diskIo->ReadDisk(volume.diskIo, volume.mediaId, offset, size, buffer);
    return status == EFI_INVALID_PARAMETER ? EFI_VOLUME_CORRUPTED : status;
}

FatType TypeForClusters(uint32_t clusters) {
    if (clusters < FAT12_CLUSTER_LIMIT) {
        return FAT_TYPE_12;
    }
    return clusters < FAT16_CLUSTER_LIMIT ? FAT_TYPE_16 : FAT_TYPE_32;
}

uint32_t EntryBits(FatType type) {
    return type == FAT_TYPE_12 ? 12 : type == FAT_TYPE_16 ? 16 : 32;
}

bool SectorFieldsValid(const FAT_BOOT_SECTOR& bpb) {
    uint32_t bytesPerSector = bpb.BPB_BytsPerSec;
    return bytesPerSector >= 512 && bytesPerSector <= 4096 && PowerOfTwo(bytesPerSector) &&
           PowerOfTwo(bpb.BPB_SecPerClus) &&
           bytesPerSector * bpb.BPB_SecPerClus <= MAX_CLUSTER_BYTES && bpb.BPB_RsvdSecCnt != 0 &&
           bpb.BPB_NumFATs != 0;
}

// FAT32 keeps its root in a chain and says which FAT copy is live when mirroring is off.
EFI_STATUS CheckFat32Fields(const FAT_BOOT_SECTOR& bpb, uint64_t fatBytes, FatVolume* volume) {
    if (bpb.BPB_RootEntCnt != 0 || bpb.BPB_FATSz16 != 0 || bpb.BPB_FSVer != 0) {
        return EFI_VOLUME_CORRUPTED;
    }
    if ((bpb.BPB_ExtFlags & FAT32_MIRRORING_OFF) != 0) {
        uint32_t active = bpb.BPB_ExtFlags & 0x0F;
        if (active >= bpb.BPB_NumFATs) {
            return EFI_VOLUME_CORRUPTED;
        }
        volume->fatOffset += active * fatBytes;
    }
    volume->rootCluster = bpb.BPB_RootClus;
    return IsDataCluster(*volume, volume->rootCluster) ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

EFI_STATUS ComputeLayout(const FAT_BOOT_SECTOR& bpb, uint64_t deviceBytes, FatVolume* volume) {
    if (!SectorFieldsValid(bpb)) {
        return EFI_VOLUME_CORRUPTED;
    }
    uint64_t sectorBytes = bpb.BPB_BytsPerSec;
    uint64_t fatSectors = bpb.BPB_FATSz16 != 0 ? bpb.BPB_FATSz16 : bpb.BPB_FATSz32;
    uint64_t totalSectors = bpb.BPB_TotSec16 != 0 ? bpb.BPB_TotSec16 : bpb.BPB_TotSec32;
    uint64_t rootSectors = (uint64_t{bpb.BPB_RootEntCnt} * 32 + sectorBytes - 1) / sectorBytes;
    uint64_t firstData = bpb.BPB_RsvdSecCnt + bpb.BPB_NumFATs * fatSectors + rootSectors;
    if (fatSectors == 0 || firstData >= totalSectors || totalSectors * sectorBytes > deviceBytes) {
        return EFI_VOLUME_CORRUPTED;
    }
    uint64_t clusters = (totalSectors - firstData) / bpb.BPB_SecPerClus;
    volume->type = TypeForClusters(static_cast<uint32_t>(clusters));
    volume->clusterCount = static_cast<uint32_t>(clusters);
    volume->bytesPerCluster = bpb.BPB_BytsPerSec * bpb.BPB_SecPerClus;
    volume->fatOffset = bpb.BPB_RsvdSecCnt * sectorBytes;
    volume->rootOffset = (firstData - rootSectors) * sectorBytes;
    volume->rootEntries = bpb.BPB_RootEntCnt;
    volume->dataOffset = firstData * sectorBytes;
    if (clusters == 0 || (clusters + 2) * EntryBits(volume->type) > fatSectors * sectorBytes * 8) {
        return EFI_VOLUME_CORRUPTED;
    }
    if (volume->type == FAT_TYPE_32) {
        return CheckFat32Fields(bpb, fatSectors * sectorBytes, volume);
    }
    return bpb.BPB_RootEntCnt != 0 ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

uint64_t ClusterOffset(const FatVolume& volume, uint32_t cluster) {
    return volume.dataOffset + uint64_t{cluster - 2} * volume.bytesPerCluster;
}

// Moves the cursor to the index-th cluster of the chain from `first`, from where it is when
// that is on the way. No chain holds more clusters than the volume: one that seems to is a loop.
EFI_STATUS SeekCluster(const FatVolume& volume, uint32_t first, ChainCursor* cursor,
                       uint32_t index) {
    if (!IsDataCluster(volume, first)) {
        return first == 0 ? EFI_END_OF_FILE : EFI_VOLUME_CORRUPTED;
    }
    if (index >= volume.clusterCount) {
        return EFI_VOLUME_CORRUPTED;
    }
    if (cursor->cluster == 0 || cursor->index > index) {
        *cursor = {0, first};
    }
    while (cursor->index < index) {
        uint32_t next = 0;
        EFI_STATUS status = NextCluster(volume, cursor->cluster, &next);
        if (status != EFI_SUCCESS) {
            return status;
        }
        if (next == FAT_END_OF_CHAIN) {
            return EFI_END_OF_FILE;
        }
        *cursor = {cursor->index + 1, next};
    }
    return EFI_SUCCESS;
}

EFI_STATUS ReadChainBytes(const FatVolume& volume, uint32_t first, ChainCursor* cursor,
                          uint64_t offset, size_t size, uint8_t* out) {
    while (size > 0) {
        uint64_t index = offset / volume.bytesPerCluster;
        uint32_t within = static_cast<uint32_t>(offset % volume.bytesPerCluster);
        if (index >= volume.clusterCount) {
            return EFI_END_OF_FILE;
        }
        EFI_STATUS status = SeekCluster(volume, first, cursor, static_cast<uint32_t>(index));
        if (status != EFI_SUCCESS) {
            return status;
        }
        size_t piece = volume.bytesPerCluster - within;
        piece = piece < size ? piece : size;
        status = ReadVolume(volume, ClusterOffset(volume, cursor->cluster) + within, piece, out);
        if (status != EFI_SUCCESS) {
            return status;
        }
        offset += piece;
        out += piece;
        size -= piece;
    }
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS MountFatVolume(EFI_BLOCK_IO_PROTOCOL* blockIo, EFI_DISK_IO_PROTOCOL* diskIo,
                          FatVolume* volume) {
    if (blockIo == nullptr || blockIo->Media == nullptr || diskIo == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const EFI_BLOCK_IO_MEDIA& media = *blockIo->Media;
    if (!media.MediaPresent) {
        return EFI_NO_MEDIA;
    }
    uint8_t sector[512];
    EFI_STATUS status = diskIo->ReadDisk(diskIo, media.MediaId, 0, sizeof(sector), sector);
    if (status != EFI_SUCCESS) {
        return status == EFI_INVALID_PARAMETER ? EFI_UNSUPPORTED : status;
    }
    if (sector[FAT_SIGNATURE_OFFSET] != 0x55 || sector[FAT_SIGNATURE_OFFSET + 1] != 0xAA ||
        (sector[0] != 0xEB && sector[0] != 0xE9)) {
        return EFI_UNSUPPORTED;
    }
    FAT_BOOT_SECTOR bpb;
    std::memcpy(&bpb, sector, sizeof(bpb));
    uint64_t deviceBytes = 0;
    if (__builtin_mul_overflow(media.LastBlock + 1, uint64_t{media.BlockSize}, &deviceBytes)) {
        return EFI_VOLUME_CORRUPTED;
    }
    *volume = FatVolume{};
    volume->diskIo = diskIo;
    volume->mediaId = media.MediaId;
    return ComputeLayout(bpb, deviceBytes, volume);
}

bool IsDataCluster(const FatVolume& volume, uint32_t cluster) {
    return cluster >= 2 && cluster - 2 < volume.clusterCount;
}

EFI_STATUS NextCluster(const FatVolume& volume, uint32_t cluster, uint32_t* next) {
    if (!IsDataCluster(volume, cluster)) {
        return EFI_VOLUME_CORRUPTED;
    }
    uint8_t raw[4] = {};
    uint64_t offset = volume.type == FAT_TYPE_12   ? cluster + cluster / 2
                      : volume.type == FAT_TYPE_16 ? uint64_t{cluster} * 2
                                                   : uint64_t{cluster} * 4;
    size_t width = volume.type == FAT_TYPE_32 ? 4 : 2;
    EFI_STATUS status = ReadVolume(volume, volume.fatOffset + offset, width, raw);
    if (status != EFI_SUCCESS) {
        return status;
    }
    uint32_t value = raw[0] | raw[1] << 8 | uint32_t{raw[2]} << 16 | uint32_t{raw[3]} << 24;
    uint32_t endMark = 0x0FFFFFF8;
    if (volume.type == FAT_TYPE_12) {
        value = (cluster & 1) != 0 ? value >> 4 : value & 0xFFF;
        endMark = 0xFF8;
    } else if (volume.type == FAT_TYPE_16) {
        endMark = 0xFFF8;
    }
    value &= 0x0FFFFFFF;
    if (value >= endMark) {
        *next = FAT_END_OF_CHAIN;
        return EFI_SUCCESS;
    }
    *next = value;
    return IsDataCluster(volume, value) ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

FatNode RootNode(const FatVolume& volume) {
    if (volume.type == FAT_TYPE_32) {
        return {false, volume.rootCluster};
    }
    return {true, 0};
}

EFI_STATUS ReadNodeBytes(const FatVolume& volume, const FatNode& node, ChainCursor* cursor,
                         uint64_t offset, size_t size, void* buffer) {
    if (!node.fixedRoot) {
        return ReadChainBytes(volume, node.firstCluster, cursor, offset, size,
                              static_cast<uint8_t*>(buffer));
    }
    uint64_t regionBytes = uint64_t{volume.rootEntries} * 32;
    if (offset > regionBytes || size > regionBytes - offset) {
        return EFI_END_OF_FILE;
    }
    return ReadVolume(volume, volume.rootOffset + offset, size, buffer);
}

} // namespace host
