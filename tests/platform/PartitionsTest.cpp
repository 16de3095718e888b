/*
 * Checks how partition tables are read from whole disk images held in memory, both GPT and MBR.
 * Two sound images are built once and shared; a test that needs damage copies one, edits bytes in
 * the copy and reads it again through a temporary disk. GPT keeps a primary header in block 1 and
 * a backup in the last block, so a test either damages one to see the other take over, or damages
 * both to see the table refused. Edits meant for the field checks need their checksums repaired
 * afterwards, because a wrong checksum alone already refuses a table.
 */
#include "platform/host/Partitions.h"

#include "platform/host/Crc32.h"
#include "platform/host/Disk.h"
#include "tests/support/DiskImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using host::PartitionTable;

constexpr const char* DISK_GUID = "1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9";
// The sizes fix the expected starts in GPT_STARTS, so the two have to change together.
const std::vector<PartitionSpec> GPT_PARTITIONS = {
    {"ef00", "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9", 4096, {}},
    {"0700", "11111111-2222-4333-8444-555555555555", 2048, {}},
    {"8300", "99999999-8888-4777-8666-555555555555", 1000, {}},
};
const std::vector<PartitionSpec> MBR_PARTITIONS = {
    {"0700", "", 4096, {}},
    {"8300", "", 2048, {}},
};
// Stored with the low byte first, so the device path node must carry it as CD AB 34 12.
constexpr uint32_t MBR_DISK_SIGNATURE = 0x1234ABCD;

// Built on first use and shared by the tests, hence const. Tests that edit take a copy.
const std::vector<uint8_t>& GptImage() {
    static const std::vector<uint8_t> image = MakeGptDisk(GPT_PARTITIONS, DISK_GUID);
    return image;
}

const std::vector<uint8_t>& MbrImage() {
    static const std::vector<uint8_t> image = MakeMbrDisk(MBR_PARTITIONS, MBR_DISK_SIGNATURE);
    return image;
}

// The disk exists only during this call, so callers look at the table after the disk is gone.
PartitionTable Read(const std::vector<uint8_t>& image) {
    host::Disk disk(image);
    return host::ReadPartitionTable(disk.blockIo());
}

uint64_t LastBlock(const std::vector<uint8_t>& image) {
    return image.size() / 512 - 1;
}

// Refers straight into the image, so writes change the disk's bytes. The reference is valid only
// until the vector is resized or reassigned.
host::EFI_PARTITION_TABLE_HEADER& Header(std::vector<uint8_t>& image, uint64_t lba) {
    return *reinterpret_cast<host::EFI_PARTITION_TABLE_HEADER*>(image.data() + lba * 512);
}

// Finds the array through the header's own fields, so it must be called while those are still
// sound. The index counts from 0, whereas partition numbers count from 1.
host::EFI_PARTITION_ENTRY& EntryOf(std::vector<uint8_t>& image, uint64_t headerLba, size_t index) {
    auto& header = Header(image, headerLba);
    return *reinterpret_cast<host::EFI_PARTITION_ENTRY*>(
        image.data() + header.PartitionEntryLBA * 512 + index * header.SizeOfPartitionEntry);
}

// Makes the CRCs right again after an edit, so that only the field checks can refuse the table.
void FixCrcs(std::vector<uint8_t>& image, uint64_t lba, bool entries) {
    auto& header = Header(image, lba);
    // The array checksum is a field of the header and is covered by the header checksum, so it has
    // to be stored first. Callers pass false when an edit may have spoiled the array's position or
    // size, since following those fields could read outside the image.
    if (entries) {
        header.PartitionEntryArrayCRC32 =
            host::Crc32(image.data() + header.PartitionEntryLBA * 512,
                        size_t{header.NumberOfPartitionEntries} * header.SizeOfPartitionEntry);
    }
    // The header checksum is defined over the header with this field set to zero.
    header.HeaderCRC32 = 0;
    // One case sets HeaderSize to 513. The backup header lies in the last block, so without the
    // cap the checksum would read one byte past the end of the image.
    size_t covered = header.HeaderSize <= 512 ? header.HeaderSize : 512;
    header.HeaderCRC32 = host::Crc32(&header, covered);
}

// Applies an edit to the primary and the backup table, CRCs repaired.
std::vector<uint8_t>
EditBothTables(const std::function<void(std::vector<uint8_t>&, uint64_t)>& edit, bool entries) {
    std::vector<uint8_t> image = GptImage();
    // Both copies get the same edit, because a sound backup would otherwise stand in for the
    // refused primary and hide the refusal.
    for (uint64_t lba : {uint64_t{1}, LastBlock(image)}) {
        edit(image, lba);
        FixCrcs(image, lba, entries);
    }
    return image;
}

std::vector<uint64_t> Starts(const PartitionTable& table) {
    std::vector<uint64_t> starts;
    for (const host::Partition& partition : table.partitions) {
        starts.push_back(partition.startBlock);
    }
    return starts;
}

// The first partition starts at 2048 and the others follow without a gap: 2048 + 4096 = 6144 and
// 6144 + 2048 = 8192.
const std::vector<uint64_t> GPT_STARTS = {2048, 6144, 8192};

TEST(PartitionsTest, GptDiskGivesEveryPartitionWithItsHardDriveNode) {
    PartitionTable table = Read(GptImage());
    ASSERT_EQ(table.scheme, host::PARTITION_SCHEME_GPT);
    ASSERT_EQ(table.partitions.size(), GPT_PARTITIONS.size());
    for (size_t i = 0; i < GPT_PARTITIONS.size(); i++) {
        SCOPED_TRACE(i);
        const host::Partition& partition = table.partitions[i];
        EXPECT_EQ(partition.number, i + 1);
        EXPECT_EQ(partition.startBlock, PartitionStart(GPT_PARTITIONS, i));
        EXPECT_EQ(partition.blockCount, GPT_PARTITIONS[i].sectors);
        const HARDDRIVE_DEVICE_PATH& node = partition.node;
        EXPECT_EQ(node.Header.Type, MEDIA_DEVICE_PATH);
        EXPECT_EQ(node.Header.SubType, MEDIA_HARDDRIVE_DP);
        EXPECT_EQ(DevicePathNodeLength(&node.Header), sizeof(HARDDRIVE_DEVICE_PATH));
        // The unary plus makes a temporary value, so EXPECT_EQ does not bind a reference to a
        // field of the node that may be unaligned.
        EXPECT_EQ(+node.PartitionNumber, i + 1);
        EXPECT_EQ(+node.PartitionStart, partition.startBlock);
        EXPECT_EQ(+node.PartitionSize, partition.blockCount);
        EFI_GUID unique = GuidFromText(GPT_PARTITIONS[i].uniqueGuid);
        EXPECT_EQ(std::memcmp(node.Signature, &unique, 16), 0);
        EXPECT_EQ(node.MBRType, MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
        EXPECT_EQ(node.SignatureType, SIGNATURE_TYPE_GUID);
    }
    EXPECT_TRUE(GuidEquals(table.partitions[0].typeGuid, host::EFI_SYSTEM_PARTITION_GUID));
}

TEST(PartitionsTest, MbrDiskGivesItsPrimaryPartitions) {
    PartitionTable table = Read(MbrImage());
    ASSERT_EQ(table.scheme, host::PARTITION_SCHEME_MBR);
    ASSERT_EQ(table.partitions.size(), 2u);
    const uint8_t types[] = {0x07, 0x83};
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const host::Partition& partition = table.partitions[i];
        EXPECT_EQ(partition.number, i + 1);
        EXPECT_EQ(partition.osType, types[i]);
        EXPECT_EQ(partition.startBlock, PartitionStart(MBR_PARTITIONS, i));
        EXPECT_EQ(partition.blockCount, MBR_PARTITIONS[i].sectors);
        // The twelve bytes not listed are zero, so the comparison also requires the rest of the
        // 16-byte signature field to be cleared.
        const uint8_t signature[16] = {0xCD, 0xAB, 0x34, 0x12};
        EXPECT_EQ(std::memcmp(partition.node.Signature, signature, 16), 0);
        EXPECT_EQ(partition.node.MBRType, MBR_TYPE_PCAT);
        EXPECT_EQ(partition.node.SignatureType, SIGNATURE_TYPE_MBR);
    }
}

TEST(PartitionsTest, DisksWithoutATableHaveNoPartitions) {
    // A FAT volume without partitions starts with its own boot sector in block 0, which must not
    // be taken for an MBR.
    std::vector<uint8_t> floppy = MakeFatImage(12, {});
    EXPECT_EQ(Read(floppy).scheme, host::PARTITION_SCHEME_NONE);
    EXPECT_EQ(Read(std::vector<uint8_t>(1 << 20, 0)).scheme, host::PARTITION_SCHEME_NONE);
    host::Disk disk(GptImage(), {512, true, false});
    // With the medium gone, the read must give an empty table.
    disk.removeMedia();
    EXPECT_TRUE(host::ReadPartitionTable(disk.blockIo()).partitions.empty());
}

TEST(PartitionsTest, EveryPrimaryHeaderByteFlippedFallsBackToTheBackup) {
    for (size_t offset = 0; offset < sizeof(host::EFI_PARTITION_TABLE_HEADER); offset++) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> image = GptImage();
        // Flipping all eight bits always changes the byte, and block 1 starts at byte 512. No
        // offset is exempt, not even those of the checksum itself, since any difference has to
        // make the header fail.
        image[512 + offset] ^= 0xFF;
        EXPECT_EQ(Starts(Read(image)), GPT_STARTS);
        // With the same byte damaged in the backup as well, nothing is left to fall back on.
        image[LastBlock(image) * 512 + offset] ^= 0xFF;
        EXPECT_EQ(Read(image).scheme, host::PARTITION_SCHEME_NONE);
    }
}

TEST(PartitionsTest, DamagedEntryArraysFallBackToTheBackup) {
    std::vector<uint8_t> image = GptImage();
    auto& primary = Header(image, 1);
    // Byte 40 of an entry is the low byte of its last block. For the first partition 6143 becomes
    // 6142, which is still a plausible range, so only the array checksum can notice. The starts do
    // not change either; the refusal after the second edit proves that the damage was seen.
    image[primary.PartitionEntryLBA * 512 + 40] ^= 0x01;
    EXPECT_EQ(Starts(Read(image)), GPT_STARTS);
    auto& backup = Header(image, LastBlock(image));
    image[backup.PartitionEntryLBA * 512 + 40] ^= 0x01;
    EXPECT_EQ(Read(image).scheme, host::PARTITION_SCHEME_NONE);
}

TEST(PartitionsTest, HeadersWithImpossibleFieldsAreRefused) {
    using Header_ = host::EFI_PARTITION_TABLE_HEADER;
    struct Case {
        const char* name;
        std::function<void(Header_&, uint64_t lastBlock)> edit;
    };
    // Several values sit just beyond a limit: 91 is one byte less than the header's fields take,
    // 513 one more than a block. Entry sizes must be 128 times a power of two, which rules out 64,
    // 129 and 384. With 128-byte entries, 1 << 24 of them would take 2 GiB.
    const Case cases[] = {
        {"header shorter than its fields", [](Header_& h, uint64_t) { h.HeaderSize = 91; }},
        {"header longer than its block", [](Header_& h, uint64_t) { h.HeaderSize = 513; }},
        {"names another block as its own", [](Header_& h, uint64_t) { h.MyLBA += 1; }},
        {"usable range reversed",
         [](Header_& h, uint64_t) { h.FirstUsableLBA = h.LastUsableLBA + 1; }},
        {"usable range past the disk",
         [](Header_& h, uint64_t last) { h.LastUsableLBA = last + 1; }},
        {"entries of no size", [](Header_& h, uint64_t) { h.SizeOfPartitionEntry = 0; }},
        {"entries shorter than a record",
         [](Header_& h, uint64_t) { h.SizeOfPartitionEntry = 64; }},
        {"entries of an odd size", [](Header_& h, uint64_t) { h.SizeOfPartitionEntry = 129; }},
        {"entries of three records", [](Header_& h, uint64_t) { h.SizeOfPartitionEntry = 384; }},
        {"no entries", [](Header_& h, uint64_t) { h.NumberOfPartitionEntries = 0; }},
        {"an array of gigabytes",
         [](Header_& h, uint64_t) { h.NumberOfPartitionEntries = 1u << 24; }},
        {"array at block 0", [](Header_& h, uint64_t) { h.PartitionEntryLBA = 0; }},
        {"array past the disk", [](Header_& h, uint64_t last) { h.PartitionEntryLBA = last; }},
        {"array inside the usable range",
         [](Header_& h, uint64_t) { h.PartitionEntryLBA = h.FirstUsableLBA; }},
        {"array over the header", [](Header_& h, uint64_t) { h.PartitionEntryLBA = h.MyLBA; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Only the header checksums are repaired. Recomputing the array checksum would follow the
        // very fields these edits spoil.
        std::vector<uint8_t> image =
            EditBothTables([&](std::vector<uint8_t>& bytes,
                               uint64_t lba) { test.edit(Header(bytes, lba), LastBlock(bytes)); },
                           false);
        PartitionTable table = Read(image);
        EXPECT_EQ(table.scheme, host::PARTITION_SCHEME_NONE);
        EXPECT_TRUE(table.partitions.empty());
    }
}

TEST(PartitionsTest, EntriesOutsideTheUsableRangeOrOverlappingAreLeftOut) {
    using Entry = host::EFI_PARTITION_ENTRY;
    struct Case {
        const char* name;
        std::function<void(Entry& second, const Entry& first)> edit;
    };
    // Each edit changes only the second entry, which normally covers blocks 6144 to 8191. The last
    // block belongs to the partition, so starting at the first one's EndingLBA, 6143, shares
    // exactly one block with it.
    const Case cases[] = {
        {"ends before it starts", [](Entry& e, const Entry&) { e.EndingLBA = e.StartingLBA - 1; }},
        {"starts below the usable range", [](Entry& e, const Entry&) { e.StartingLBA = 1; }},
        {"ends past the usable range", [](Entry& e, const Entry&) { e.EndingLBA = ~0ULL; }},
        {"overlaps the first", [](Entry& e, const Entry& f) { e.StartingLBA = f.EndingLBA; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<uint8_t> image = EditBothTables(
            [&](std::vector<uint8_t>& bytes, uint64_t lba) {
                test.edit(EntryOf(bytes, lba, 1), EntryOf(bytes, lba, 0));
            },
            true);
        PartitionTable table = Read(image);
        ASSERT_EQ(table.scheme, host::PARTITION_SCHEME_GPT);
        // Only the bad entry is dropped; the table and its other entries stay in use. In the
        // overlap case the earlier entry is the one kept.
        EXPECT_EQ(Starts(table), (std::vector<uint64_t>{2048, 8192}));
        ASSERT_EQ(table.partitions.size(), 2u);
        // The number comes from the entry's place in the array, so the third partition remains 3
        // even though it is now second in the list.
        EXPECT_EQ(table.partitions[1].number, 3u);
    }
}

TEST(PartitionsTest, MalformedMbrRecordsAreRefused) {
    struct Case {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
        std::vector<uint64_t> starts;
    };
    // The records start at byte 446 and take 16 bytes each. Within a record the boot flag is at 0,
    // the type at 4, the first block at 8 and the block count at 12, the last two with the low
    // byte first.
    constexpr size_t SECOND = 446 + 16;
    // An empty starts list means that one bad record refuses the whole table, unlike GPT, where
    // only the entry is dropped. In the overlap case the bytes 00 09 give block 0x0900 = 2304,
    // inside the first partition's 2048 to 6143. Records that are extended, unused or empty are
    // skipped and the first partition remains.
    const Case cases[] = {
        {"boot flag neither 0 nor 0x80", 446, {0x01}, {}},
        {"record past the disk", SECOND + 12, {0xFF, 0xFF, 0xFF, 0x00}, {}},
        {"records overlap", SECOND + 8, {0x00, 0x09, 0x00, 0x00}, {}},
        {"record at block 0", SECOND + 8, {0, 0, 0, 0}, {}},
        {"no boot signature", 510, {0, 0}, {}},
        {"extended record is passed over", SECOND + 4, {0x05}, {2048}},
        {"unused record is passed over", SECOND + 4, {0x00}, {2048}},
        {"empty record is passed over", SECOND + 12, {0, 0, 0, 0}, {2048}},
        {"active flag is fine", 446, {0x80}, {2048, 6144}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<uint8_t> image = MbrImage();
        std::memcpy(image.data() + test.offset, test.bytes.data(), test.bytes.size());
        PartitionTable table = Read(image);
        EXPECT_EQ(Starts(table), test.starts);
        EXPECT_EQ(table.scheme,
                  test.starts.empty() ? host::PARTITION_SCHEME_NONE : host::PARTITION_SCHEME_MBR);
    }
}

TEST(PartitionsTest, TruncatedDisksHaveNoPartitions) {
    const std::vector<uint8_t>& image = GptImage();
    // 512 bytes leave only block 0, 1024 add the primary header, and 4096 keep eight blocks. In
    // none of these may the primary header be accepted for a disk that no longer holds what it
    // describes.
    for (size_t size : {size_t{512}, size_t{1024}, size_t{4096}, image.size() / 2}) {
        SCOPED_TRACE(size);
        PartitionTable table = Read(std::vector<uint8_t>(image.begin(), image.begin() + size));
        EXPECT_EQ(table.scheme, host::PARTITION_SCHEME_NONE);
    }
    // Losing only the backup at the end leaves the primary table whole.
    EXPECT_EQ(Starts(Read(std::vector<uint8_t>(image.begin(), image.end() - 512))), GPT_STARTS);
}

} // namespace
