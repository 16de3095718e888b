/*
 * Turns the first block of a block device, and the GPT structures behind it, into a list of
 * partitions with filled-in device-path nodes. ReadPartitionTable picks the scheme from the MBR's
 * records, then either collects those records or goes through a GPT header to its entry array. The
 * header checks must pass before the array is sized and read, because the later arithmetic relies
 * on their bounds. One bad record discards a whole MBR table, while a GPT loses just the bad
 * entries.
 */
#include "platform/host/Partitions.h"

#include "platform/host/Crc32.h"

#include <cstring>

namespace host {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t PROTECTIVE_RECORDS = 4;

bool IsExtendedType(uint8_t osType) {
    return osType == 0x05 || osType == 0x0F || osType == 0x85;
}

bool ReadBlocksAt(EFI_BLOCK_IO_PROTOCOL* io, uint64_t lba, uint64_t count, Bytes* out) {
    uint64_t bytes = 0;
    // The cap leaves room for one extra block because the entry array is read in whole blocks: an
    // array just under the limit may round up past it. Both tests come before the allocation, so a
    // huge count costs no memory.
    if (__builtin_mul_overflow(count, io->Media->BlockSize, &bytes) ||
        bytes > MAX_PARTITION_ENTRY_ARRAY + io->Media->BlockSize) {
        return false;
    }
    out->assign(bytes, 0);
    return io->ReadBlocks(io, io->Media->MediaId, lba, bytes, out->data()) == EFI_SUCCESS;
}

bool ReadMbr(EFI_BLOCK_IO_PROTOCOL* io, MASTER_BOOT_RECORD* mbr) {
    Bytes block;
    // Blocks may be larger than the record, such as 4096 bytes, which then fills the first 512. A
    // smaller block would make the copy run past the buffer.
    if (io->Media->BlockSize < sizeof(*mbr) || !ReadBlocksAt(io, 0, 1, &block)) {
        return false;
    }
    std::memcpy(mbr, block.data(), sizeof(*mbr));
    return mbr->Signature == MBR_SIGNATURE;
}

// One matching record in any of the four slots is enough, even with ordinary records beside it.
bool IsProtectiveMbr(const MASTER_BOOT_RECORD& mbr) {
    for (size_t i = 0; i < PROTECTIVE_RECORDS; i++) {
        if (mbr.Partition[i].OSType == PMBR_GPT_PARTITION) {
            return true;
        }
    }
    return false;
}

bool Overlaps(const std::vector<Partition>& found, uint64_t start, uint64_t count) {
    for (const Partition& other : found) {
        // Both ranges are half-open. With 2048 + 100 already found, a start of 2148 is free and
        // 2147 collides. The callers bound the range by the disk size first, so the sums do not
        // wrap.
        if (start < other.startBlock + other.blockCount && other.startBlock < start + count) {
            return true;
        }
    }
    return false;
}

// Leaves Signature, MBRType and SignatureType zero; the two collectors set them, since they differ
// between MBR and GPT.
HARDDRIVE_DEVICE_PATH HardDriveNode(uint32_t number, uint64_t start, uint64_t count) {
    HARDDRIVE_DEVICE_PATH node{};
    node.Header.Type = MEDIA_DEVICE_PATH;
    node.Header.SubType = MEDIA_HARDDRIVE_DP;
    SetDevicePathNodeLength(&node.Header, sizeof(node));
    node.PartitionNumber = number;
    node.PartitionStart = start;
    node.PartitionSize = count;
    return node;
}

// A record is taken when it is in use and lies on the disk; a table whose records overlap or
// whose boot flags are not 0 or 0x80 is not a partition table (boot code of a volume that has
// none reads like one).
bool CollectMbrRecords(const MASTER_BOOT_RECORD& mbr, uint64_t diskBlocks, PartitionTable* table) {
    for (uint32_t i = 0; i < PROTECTIVE_RECORDS; i++) {
        const MBR_PARTITION_RECORD& record = mbr.Partition[i];
        // Tested before unused records are skipped, so a stray flag in an empty slot also rejects
        // the table.
        if (record.BootIndicator != 0 && record.BootIndicator != 0x80) {
            return false;
        }
        // Extended containers are passed over, not followed, so the logical partitions inside them
        // are not listed.
        if (record.OSType == 0 || record.SizeInLBA == 0 || IsExtendedType(record.OSType)) {
            continue;
        }
        // Widened to 64 bits before the addition: two large 32-bit values would otherwise wrap and
        // pass the disk-size test. Block 0 holds the MBR itself, so no partition may start there.
        uint64_t start = record.StartingLBA;
        uint64_t count = record.SizeInLBA;
        if (start == 0 || start + count > diskBlocks || Overlaps(table->partitions, start, count)) {
            return false;
        }
        // The number comes from the slot, not from the position in the list: records in slots 0
        // and 2 become partitions 1 and 3.
        Partition partition{i + 1, start,         count,
                            {},    record.OSType, HardDriveNode(i + 1, start, count)};
        std::memcpy(partition.node.Signature, &mbr.UniqueMbrSignature, sizeof(UINT32));
        partition.node.MBRType = MBR_TYPE_PCAT;
        partition.node.SignatureType = SIGNATURE_TYPE_MBR;
        table->partitions.push_back(partition);
    }
    return true;
}

PartitionTable ReadMbrTable(const MASTER_BOOT_RECORD& mbr, uint64_t diskBlocks) {
    PartitionTable table;
    // Returns a fresh table, because the collector may have stored some records before it met a
    // bad one.
    if (!CollectMbrRecords(mbr, diskBlocks, &table) || table.partitions.empty()) {
        return {};
    }
    table.scheme = PARTITION_SCHEME_MBR;
    return table;
}

// For 384 the quotient is 3, and 3 & 2 is not 0, so it fails; 256 gives 2 & 1 = 0 and passes. Zero
// is stopped by the first comparison.
bool EntrySizeValid(uint32_t size) {
    // 128 times a power of two.
    return size >= sizeof(EFI_PARTITION_ENTRY) && size % sizeof(EFI_PARTITION_ENTRY) == 0 &&
           ((size / sizeof(EFI_PARTITION_ENTRY)) & (size / sizeof(EFI_PARTITION_ENTRY) - 1)) == 0;
}

// Rounds up to whole blocks: 128 entries of 128 bytes are 16384 bytes, which is 32 blocks of 512
// or 4 of 4096.
uint64_t ArrayBlocks(const EFI_PARTITION_TABLE_HEADER& header, uint32_t blockSize) {
    uint64_t bytes = uint64_t{header.NumberOfPartitionEntries} * header.SizeOfPartitionEntry;
    return (bytes + blockSize - 1) / blockSize;
}

bool HeaderCrcValid(const Bytes& block, const EFI_PARTITION_TABLE_HEADER& header) {
    // HeaderSize is read before the CRC has vouched for it, so it must be bounded by the one block
    // in memory.
    if (header.HeaderSize < sizeof(header) || header.HeaderSize > block.size()) {
        return false;
    }
    Bytes covered(block.begin(), block.begin() + header.HeaderSize);
    // The checksum is defined over the header with its own CRC field zero, so the field is cleared
    // in a copy.
    std::memset(covered.data() + offsetof(EFI_PARTITION_TABLE_HEADER, HeaderCRC32), 0, 4);
    return Crc32(covered.data(), covered.size()) == header.HeaderCRC32;
}

// The usable range and the entry array must lie on the disk, apart from each other and from the
// header itself.
bool HeaderLayoutValid(const EFI_PARTITION_TABLE_HEADER& header, uint64_t lba, uint64_t blocks,
                       uint32_t blockSize) {
    // Comparing MyLBA with the block actually read refuses a header that was copied to another
    // place.
    if (header.MyLBA != lba || header.FirstUsableLBA > header.LastUsableLBA ||
        header.LastUsableLBA >= blocks || !EntrySizeValid(header.SizeOfPartitionEntry)) {
        return false;
    }
    uint64_t arrayBytes = uint64_t{header.NumberOfPartitionEntries} * header.SizeOfPartitionEntry;
    if (arrayBytes == 0 || arrayBytes > MAX_PARTITION_ENTRY_ARRAY) {
        return false;
    }
    uint64_t first = header.PartitionEntryLBA;
    uint64_t end = first + ArrayBlocks(header, blockSize);
    // A huge first could make end wrap to a small number; the test of first against the disk size
    // rejects that case.
    if (first == 0 || first > blocks || end > blocks || (first <= lba && lba < end)) {
        return false;
    }
    // The array may sit on either side of the usable range: a primary array usually comes before
    // it, a backup array after it.
    return end <= header.FirstUsableLBA || first > header.LastUsableLBA;
}

bool ReadGptHeader(EFI_BLOCK_IO_PROTOCOL* io, uint64_t lba, EFI_PARTITION_TABLE_HEADER* header) {
    Bytes block;
    if (io->Media->BlockSize < sizeof(*header) || !ReadBlocksAt(io, lba, 1, &block)) {
        return false;
    }
    std::memcpy(header, block.data(), sizeof(*header));
    return header->Signature == EFI_PTAB_HEADER_ID && HeaderCrcValid(block, *header) &&
           HeaderLayoutValid(*header, lba, io->Media->LastBlock + 1, io->Media->BlockSize);
}

bool ReadEntryArray(EFI_BLOCK_IO_PROTOCOL* io, const EFI_PARTITION_TABLE_HEADER& header,
                    Bytes* array) {
    if (!ReadBlocksAt(io, header.PartitionEntryLBA, ArrayBlocks(header, io->Media->BlockSize),
                      array)) {
        return false;
    }
    // The CRC covers just the entries, not the padding that fills the last block. The header must
    // have passed HeaderLayoutValid, which keeps this product within the bytes read.
    size_t bytes = size_t{header.NumberOfPartitionEntries} * header.SizeOfPartitionEntry;
    return Crc32(array->data(), bytes) == header.PartitionEntryArrayCRC32;
}

// Both ends are inclusive, so a one-block partition has equal start and end.
bool EntryValid(const EFI_PARTITION_ENTRY& entry, const EFI_PARTITION_TABLE_HEADER& header) {
    return entry.StartingLBA <= entry.EndingLBA && entry.StartingLBA >= header.FirstUsableLBA &&
           entry.EndingLBA <= header.LastUsableLBA;
}

// Unused entries have a zero type; an entry outside the usable range or over an earlier one is
// left out and the rest of the table still counts.
void CollectGptEntries(const EFI_PARTITION_TABLE_HEADER& header, const Bytes& array,
                       PartitionTable* table) {
    for (uint32_t i = 0; i < header.NumberOfPartitionEntries; i++) {
        EFI_PARTITION_ENTRY entry;
        // Steps by the declared entry size but copies only the 128 bytes known here; longer
        // entries keep their tail unread.
        std::memcpy(&entry, array.data() + size_t{i} * header.SizeOfPartitionEntry, sizeof(entry));
        if (GuidEquals(entry.PartitionTypeGUID, EFI_GUID{}) || !EntryValid(entry, header)) {
            continue;
        }
        // EndingLBA belongs to the partition, hence the + 1: 2048 to 4095 is 2048 blocks.
        uint64_t count = entry.EndingLBA - entry.StartingLBA + 1;
        if (Overlaps(table->partitions, entry.StartingLBA, count)) {
            continue;
        }
        Partition partition{i + 1, entry.StartingLBA,
                            count, entry.PartitionTypeGUID,
                            0,     HardDriveNode(i + 1, entry.StartingLBA, count)};
        std::memcpy(partition.node.Signature, &entry.UniquePartitionGUID, sizeof(EFI_GUID));
        partition.node.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
        partition.node.SignatureType = SIGNATURE_TYPE_GUID;
        table->partitions.push_back(partition);
    }
}

// The primary header at LBA 1 first; when it or its entries fail the checks, the backup in the
// disk's last block.
PartitionTable ReadGptTable(EFI_BLOCK_IO_PROTOCOL* io) {
    const uint64_t places[] = {1, io->Media->LastBlock};
    for (uint64_t lba : places) {
        EFI_PARTITION_TABLE_HEADER header;
        Bytes array;
        if (!ReadGptHeader(io, lba, &header) || !ReadEntryArray(io, header, &array)) {
            continue;
        }
        PartitionTable table;
        table.scheme = PARTITION_SCHEME_GPT;
        CollectGptEntries(header, array, &table);
        // A table that passes the checks is returned even when it has no used entries, so an empty
        // GPT still reports its scheme, unlike an empty MBR.
        return table;
    }
    return {};
}

} // namespace

PartitionTable ReadPartitionTable(EFI_BLOCK_IO_PROTOCOL* blockIo) {
    MASTER_BOOT_RECORD mbr;
    if (blockIo == nullptr || blockIo->Media == nullptr || !blockIo->Media->MediaPresent ||
        !ReadMbr(blockIo, &mbr)) {
        return {};
    }
    if (IsProtectiveMbr(mbr)) {
        // The result is final: when both GPT headers fail, the MBR records are not tried instead.
        return ReadGptTable(blockIo);
    }
    // LastBlock is the last valid address, so the block count is one more.
    return ReadMbrTable(mbr, blockIo->Media->LastBlock + 1);
}

} // namespace host
