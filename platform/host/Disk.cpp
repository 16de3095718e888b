/*
 * Serves an in-memory image as a disk, or a window of one as a partition, through the block and
 * disk I/O protocols. The static protocol members find their Disk through the owner stored beside
 * the protocol; block requests are turned into byte offsets, and both kinds then meet in transfer,
 * which checks the request and copies. A partition holds no image: it keeps a pointer to the whole
 * disk and its own copy of the media description, so the disk must outlive it.
 */
#include "platform/host/Disk.h"

#include <cstddef>
#include <cstring>
#include <fstream>

namespace host {

namespace {

// An empty image also grows to one block, so LastBlock can be computed as the count minus one
// without wrapping. With 512-byte blocks, 1000 bytes become 1024 and LastBlock is 1.
void PadToBlocks(std::vector<uint8_t>& image, uint32_t blockSize) {
    size_t remainder = image.size() % blockSize;
    if (remainder != 0 || image.empty()) {
        image.resize(image.size() + blockSize - remainder, 0);
    }
}

} // namespace

Disk::Disk(std::vector<uint8_t> image, const DiskOptions& options) : image_(std::move(image)) {
    uint32_t blockSize = options.blockSize == 0 ? 512 : options.blockSize;
    PadToBlocks(image_, blockSize);
    media_.MediaId = 1;
    media_.RemovableMedia = options.removable ? TRUE : FALSE;
    media_.MediaPresent = TRUE;
    media_.ReadOnly = options.readOnly ? TRUE : FALSE;
    media_.BlockSize = blockSize;
    media_.IoAlign = 1;
    media_.LastBlock = image_.size() / blockSize - 1;
    media_.LogicalBlocksPerPhysicalBlock = 1;
    initProtocols();
}

Disk::Disk(Disk& parent, uint64_t firstBlock, uint64_t blockCount) {
    // A partition of a partition is tied directly to the whole disk, so one step from parent_
    // reaches the image.
    Disk& root = parent.parent_ != nullptr ? *parent.parent_ : parent;
    uint64_t parentBlocks = parent.media_.LastBlock + 1;
    // The window is cut to fit its parent: on 100 blocks, a start of 90 with a count of 50 keeps
    // 10. Comparing the count with what remains, instead of adding it to the start, avoids
    // overflow.
    firstBlock = firstBlock < parentBlocks ? firstBlock : parentBlocks;
    blockCount = blockCount < parentBlocks - firstBlock ? blockCount : parentBlocks - firstBlock;
    parent_ = &root;
    // The offset is absolute within the whole disk's image. Block 63 of a partition that starts at
    // byte 1048576 gives 1048576 + 63 * 512 = 1080832.
    firstByte_ = parent.firstByte_ + firstBlock * parent.media_.BlockSize;
    media_ = parent.media_;
    media_.LogicalPartition = TRUE;
    // A window of no blocks (past the end of its disk) has no media to read.
    media_.LastBlock = blockCount == 0 ? 0 : blockCount - 1;
    // LastBlock cannot express zero blocks, so byteSize would still report one; the missing media
    // is what refuses the transfers.
    if (blockCount == 0) {
        media_.MediaPresent = FALSE;
    }
    initProtocols();
}

void Disk::initProtocols() {
    blockIo_.owner = this;
    blockIo_.protocol.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
    blockIo_.protocol.Media = &media_;
    blockIo_.protocol.Reset = Reset;
    blockIo_.protocol.ReadBlocks = ReadBlocks;
    blockIo_.protocol.WriteBlocks = WriteBlocks;
    blockIo_.protocol.FlushBlocks = FlushBlocks;
    diskIo_.owner = this;
    diskIo_.protocol.Revision = EFI_DISK_IO_PROTOCOL_REVISION;
    diskIo_.protocol.ReadDisk = ReadDisk;
    diskIo_.protocol.WriteDisk = WriteDisk;
}

void Disk::removeMedia() {
    media_.MediaPresent = FALSE;
}

void Disk::insertMedia(std::vector<uint8_t> image) {
    image_ = std::move(image);
    PadToBlocks(image_, media_.BlockSize);
    // The new id makes requests that carry the old one fail with EFI_MEDIA_CHANGED. Partitions
    // made earlier keep the old id in their copy, which is how checkTransfer recognises them as
    // stale.
    media_.MediaId++;
    media_.MediaPresent = TRUE;
    media_.LastBlock = image_.size() / media_.BlockSize - 1;
}

std::vector<uint8_t>& Disk::image() {
    return parent_ != nullptr ? parent_->image_ : image_;
}

uint64_t Disk::byteSize() const {
    return (media_.LastBlock + 1) * media_.BlockSize;
}

// A partition also answers for the disk it lies on: it goes when the disk's media goes, and is
// stale for good once the disk has other media.
EFI_STATUS Disk::checkTransfer(UINT32 mediaId, uint64_t offset, uint64_t size, bool write) const {
    // The order of the checks decides which error is reported when several apply: absent media
    // first, then changed media, write protection and the range.
    const EFI_BLOCK_IO_MEDIA& disk = parent_ != nullptr ? parent_->media_ : media_;
    if (!disk.MediaPresent || !media_.MediaPresent) {
        return EFI_NO_MEDIA;
    }
    if (mediaId != media_.MediaId || disk.MediaId != media_.MediaId) {
        return EFI_MEDIA_CHANGED;
    }
    if (write && media_.ReadOnly) {
        return EFI_WRITE_PROTECTED;
    }
    // Subtracting after the first comparison avoids the overflow that offset + size could cause.
    // On 1024 bytes, offset 1000 with size 100 fails because just 24 remain.
    if (offset > byteSize() || size > byteSize() - offset) {
        return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
}

EFI_STATUS Disk::transfer(UINT32 mediaId, uint64_t offset, UINTN size, void* buffer, bool write) {
    if (buffer == nullptr && size != 0) {
        return EFI_INVALID_PARAMETER;
    }
    // An empty transfer is still checked, so a caller can probe the media with size 0 and a null
    // buffer.
    EFI_STATUS status = checkTransfer(mediaId, offset, size, write);
    if (status != EFI_SUCCESS || size == 0) {
        return status;
    }
    uint8_t* bytes = image().data() + firstByte_ + offset;
    if (write) {
        std::memcpy(bytes, buffer, size);
    } else {
        std::memcpy(buffer, bytes, size);
    }
    return EFI_SUCCESS;
}

EFI_STATUS Disk::BlockTransfer(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN size,
                               VOID* buffer, bool write) {
    // The cast relies on the protocol being at the start of its wrapper, next to the owner that
    // initProtocols set.
    Disk* disk = reinterpret_cast<Wrapped<EFI_BLOCK_IO_PROTOCOL>*>(self)->owner;
    uint32_t blockSize = disk->media_.BlockSize;
    if (size % blockSize != 0) {
        return EFI_BAD_BUFFER_SIZE;
    }
    // Checked before the multiplication below, so that a huge block number cannot wrap round to a
    // valid offset.
    if (lba > disk->media_.LastBlock) {
        return disk->media_.MediaPresent ? EFI_INVALID_PARAMETER : EFI_NO_MEDIA;
    }
    return disk->transfer(mediaId, lba * blockSize, size, buffer, write);
}

EFI_STATUS EFIAPI Disk::Reset(EFI_BLOCK_IO_PROTOCOL* self, BOOLEAN extended) {
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Disk::ReadBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba,
                                   UINTN size, VOID* buffer) {
    return BlockTransfer(self, mediaId, lba, size, buffer, false);
}

EFI_STATUS EFIAPI Disk::WriteBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba,
                                    UINTN size, VOID* buffer) {
    return BlockTransfer(self, mediaId, lba, size, buffer, true);
}

// Writes go straight into the image, so there is nothing held back to flush.
EFI_STATUS EFIAPI Disk::FlushBlocks(EFI_BLOCK_IO_PROTOCOL* self) {
    return EFI_SUCCESS;
}

// Offset and size are in bytes and need no block alignment, unlike ReadBlocks.
EFI_STATUS EFIAPI Disk::ReadDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset,
                                 UINTN size, VOID* buffer) {
    Disk* disk = reinterpret_cast<Wrapped<EFI_DISK_IO_PROTOCOL>*>(self)->owner;
    return disk->transfer(mediaId, offset, size, buffer, false);
}

EFI_STATUS EFIAPI Disk::WriteDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset,
                                  UINTN size, VOID* buffer) {
    Disk* disk = reinterpret_cast<Wrapped<EFI_DISK_IO_PROTOCOL>*>(self)->owner;
    return disk->transfer(mediaId, offset, size, buffer, true);
}

std::optional<std::vector<uint8_t>> ReadDiskImage(const std::string& path) {
    // Opening at the end lets tellg give the file's size, after which the position goes back to
    // the start for the read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A read that comes up short sets the stream's fail state, so a partial image is not returned.
    // An empty file gives an empty vector.
    if (!file) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace host
