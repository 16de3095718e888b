/*
 * Exercises host::Disk, a disk image held in memory and served through the EFI block I/O and disk
 * I/O protocols. The tests build a disk from a byte vector, call it through the protocol tables
 * and compare what comes back with the image or with a known pattern. They also cover a partition
 * made as a window on another disk, which has to follow that disk when its media is removed or
 * exchanged.
 */
#include "platform/host/Disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using host::Disk;

std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        // The block number is added because the index alone repeats every 256 bytes, which would
        // make all blocks alike: offset 0 gives 0, offset 512 gives 513, stored as 1.
        bytes[i] = static_cast<uint8_t>(i / 512 + i);
    }
    return bytes;
}

TEST(DiskTest, ImagesArePaddedToWholeBlocks) {
    struct Case {
        size_t imageSize;
        uint32_t blockSize;
        EFI_LBA lastBlock;
    };
    // 1025 bytes at 512 per block take three blocks, so LastBlock is 2. An empty image still gets
    // one block.
    for (const Case& test : {Case{0, 512, 0}, Case{1, 512, 0}, Case{1024, 512, 1},
                             Case{1025, 512, 2}, Case{8192, 4096, 1}}) {
        SCOPED_TRACE(test.imageSize);
        Disk disk(std::vector<uint8_t>(test.imageSize, 0xAB), {test.blockSize, false, false});
        EXPECT_EQ(disk.media().LastBlock, test.lastBlock);
        EXPECT_EQ(disk.media().BlockSize, test.blockSize);
        EXPECT_EQ(disk.image().size(), (test.lastBlock + 1) * test.blockSize);
    }
}

TEST(DiskTest, DiskIoReachesAnyByteRangeInsideTheMedia) {
    Disk disk(Counting(4096));
    EFI_DISK_IO_PROTOCOL* io = disk.diskIo();
    UINT32 media = disk.media().MediaId;
    struct Case {
        UINT64 offset;
        UINTN size;
        EFI_STATUS status;
    };
    // A range may end exactly at 4096, even an empty one that starts there. The last case wraps
    // round to 1 if offset and size are simply added.
    for (const Case& test :
         {Case{0, 1, EFI_SUCCESS}, Case{511, 3, EFI_SUCCESS}, Case{4095, 1, EFI_SUCCESS},
          Case{4096, 0, EFI_SUCCESS}, Case{4095, 2, EFI_INVALID_PARAMETER},
          Case{~0ULL, 2, EFI_INVALID_PARAMETER}}) {
        SCOPED_TRACE(test.offset);
        std::vector<uint8_t> buffer(test.size + 1);
        ASSERT_EQ(io->ReadDisk(io, media, test.offset, test.size, buffer.data()), test.status);
        if (test.status == EFI_SUCCESS && test.size != 0) {
            EXPECT_EQ(buffer[0], Counting(4096)[test.offset]);
        }
    }
}

TEST(DiskTest, WritesLandInTheImageUnlessReadOnly) {
    Disk disk(std::vector<uint8_t>(2048, 0));
    EFI_BLOCK_IO_PROTOCOL* blockIo = disk.blockIo();
    std::vector<uint8_t> block(512, 0x5A);
    ASSERT_EQ(blockIo->WriteBlocks(blockIo, 1, 2, block.size(), block.data()), EFI_SUCCESS);
    EXPECT_EQ(disk.image()[1024], 0x5A);
    EXPECT_EQ(disk.image()[1023], 0x00);
    uint8_t byte = 0x77;
    ASSERT_EQ(disk.diskIo()->WriteDisk(disk.diskIo(), 1, 3, 1, &byte), EFI_SUCCESS);
    EXPECT_EQ(disk.image()[3], 0x77);

    Disk readOnly(std::vector<uint8_t>(2048, 0), {512, false, true});
    EXPECT_EQ(readOnly.blockIo()->WriteBlocks(readOnly.blockIo(), 1, 0, 512, block.data()),
              EFI_WRITE_PROTECTED);
    EXPECT_EQ(readOnly.diskIo()->WriteDisk(readOnly.diskIo(), 1, 0, 1, &byte), EFI_WRITE_PROTECTED);
    EXPECT_EQ(readOnly.image()[0], 0x00);
}

TEST(DiskTest, PartitionWindowsFollowTheirDisksMedia) {
    Disk disk(Counting(8192), {512, true, false});
    // The window starts at block 4, so its byte 5 is byte 2053 of the disk.
    Disk partition(disk, 4, 4);
    EXPECT_EQ(partition.media().LastBlock, 3u);
    EXPECT_EQ(partition.media().LogicalPartition, TRUE);
    EXPECT_EQ(partition.media().RemovableMedia, TRUE);
    uint8_t byte = 0;
    EFI_DISK_IO_PROTOCOL* io = partition.diskIo();
    ASSERT_EQ(io->ReadDisk(io, 1, 5, 1, &byte), EFI_SUCCESS);
    EXPECT_EQ(byte, Counting(8192)[4 * 512 + 5]);

    disk.removeMedia();
    EXPECT_EQ(io->ReadDisk(io, 1, 5, 1, &byte), EFI_NO_MEDIA);
    disk.insertMedia(Counting(8192));
    EXPECT_EQ(disk.media().MediaId, 2u);
    EXPECT_EQ(io->ReadDisk(io, 1, 5, 1, &byte), EFI_MEDIA_CHANGED);

    // The disk has 16 blocks: a start at 14 leaves two of the 100 asked for, and a start at 16
    // leaves none.
    Disk clipped(disk, 14, 100);
    EXPECT_EQ(clipped.media().LastBlock, 1u);
    Disk empty(disk, 16, 1);
    EXPECT_EQ(empty.media().MediaPresent, FALSE);
}

TEST(DiskTest, ImageFilesAreReadWhole) {
    EXPECT_FALSE(host::ReadDiskImage("/nonexistent/disk.img").has_value());
    std::string path =
        (std::filesystem::temp_directory_path() / ("disktest-" + std::to_string(getpid())))
            .string();
    std::vector<uint8_t> bytes = Counting(3000);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(host::ReadDiskImage(path), bytes);
    std::filesystem::remove(path);
}

} // namespace
