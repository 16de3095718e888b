// A block device of the host machine: a disk image in memory served as EFI_BLOCK_IO_PROTOCOL and
// EFI_DISK_IO_PROTOCOL (UEFI 2.x, sections 13.9 and 13.7). A partition is a Disk too, a window
// over the blocks of its parent, so every reader above it sees the same two protocols.
#pragma once

#include "efi/BlockIo.h"
#include "efi/DiskIo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct DiskOptions {
    uint32_t blockSize = 512;
    bool removable = false;
    bool readOnly = false;
};

class Disk {
public:
    // An image that is not a whole number of blocks is padded with zeros to the next block.
    explicit Disk(std::vector<uint8_t> image, const DiskOptions& options = {});
    // The blocks [firstBlock, firstBlock + blockCount) of `parent`, which must outlive it; the
    // window is clipped to the parent's blocks.
    Disk(Disk& parent, uint64_t firstBlock, uint64_t blockCount);
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    EFI_BLOCK_IO_PROTOCOL* blockIo() { return &blockIo_.protocol; }
    EFI_DISK_IO_PROTOCOL* diskIo() { return &diskIo_.protocol; }
    const EFI_BLOCK_IO_MEDIA& media() const { return media_; }
    bool isPartition() const { return parent_ != nullptr; }

    // A removable disk losing its media: reads fail with EFI_NO_MEDIA until media is inserted,
    // which gives it a new MediaId so that readers holding the old one see EFI_MEDIA_CHANGED.
    // Partitions keep the MediaId of the media they were found on and so go stale with it. Both
    // are meant for whole disks: a partition's window has no media of its own.
    void removeMedia();
    void insertMedia(std::vector<uint8_t> image);

    // The whole disk's bytes, for a test that edits the image under a reader.
    std::vector<uint8_t>& image();

private:
    template <typename P> struct Wrapped {
        P protocol;
        Disk* owner;
    };

    void initProtocols();
    // Checks a transfer of `size` bytes at byte `offset` of this device against the media.
    EFI_STATUS checkTransfer(UINT32 mediaId, uint64_t offset, uint64_t size, bool write) const;
    uint64_t byteSize() const;
    EFI_STATUS transfer(UINT32 mediaId, uint64_t offset, UINTN size, void* buffer, bool write);

    static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL* self, BOOLEAN extended);
    static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba,
                                        UINTN size, VOID* buffer);
    static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba,
                                         UINTN size, VOID* buffer);
    static EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL* self);
    static EFI_STATUS EFIAPI ReadDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset,
                                      UINTN size, VOID* buffer);
    static EFI_STATUS EFIAPI WriteDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset,
                                       UINTN size, VOID* buffer);
    static EFI_STATUS BlockTransfer(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba,
                                    UINTN size, VOID* buffer, bool write);

    std::vector<uint8_t> image_;
    Disk* parent_ = nullptr;
    uint64_t firstByte_ = 0;
    EFI_BLOCK_IO_MEDIA media_{};
    Wrapped<EFI_BLOCK_IO_PROTOCOL> blockIo_{};
    Wrapped<EFI_DISK_IO_PROTOCOL> diskIo_{};
};

// The bytes of a disk-image file; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> ReadDiskImage(const std::string& path);

} // namespace host
