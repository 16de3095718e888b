// Partition tables of a host disk: the GUID partition table behind its protective MBR, with the
// header and entry-array CRCs and the backup header as fallback, and the four primary entries of
// a classic MBR (UEFI 2.x, chapter 5). The table is outside input: every field is checked, and a
// table that fails the checks yields no partitions.
#pragma once

#include "efi/BlockIo.h"
#include "efi/DevicePath.h"

#include <cstdint>
#include <vector>

namespace host {

#pragma pack(push, 1)

// UEFI 2.x, 5.2.1 "Legacy Master Boot Record", one of the four partition records at byte 446.
struct MBR_PARTITION_RECORD {
    UINT8 BootIndicator;
    UINT8 StartingCHS[3];
    UINT8 OSType;
    UINT8 EndingCHS[3];
    UINT32 StartingLBA;
    UINT32 SizeInLBA;
};
static_assert(sizeof(MBR_PARTITION_RECORD) == 16);
static_assert(offsetof(MBR_PARTITION_RECORD, StartingLBA) == 8);

struct MASTER_BOOT_RECORD {
    UINT8 BootStrapCode[440];
    UINT32 UniqueMbrSignature;
    UINT16 Unknown;
    MBR_PARTITION_RECORD Partition[4];
    UINT16 Signature;
};
static_assert(sizeof(MASTER_BOOT_RECORD) == 512);
static_assert(offsetof(MASTER_BOOT_RECORD, UniqueMbrSignature) == 440);
static_assert(offsetof(MASTER_BOOT_RECORD, Partition) == 446);
static_assert(offsetof(MASTER_BOOT_RECORD, Signature) == 510);

// UEFI 2.x, 5.3.2 "GPT Header".
struct EFI_PARTITION_TABLE_HEADER {
    UINT64 Signature;
    UINT32 Revision;
    UINT32 HeaderSize;
    UINT32 HeaderCRC32;
    UINT32 Reserved;
    UINT64 MyLBA;
    UINT64 AlternateLBA;
    UINT64 FirstUsableLBA;
    UINT64 LastUsableLBA;
    EFI_GUID DiskGUID;
    UINT64 PartitionEntryLBA;
    UINT32 NumberOfPartitionEntries;
    UINT32 SizeOfPartitionEntry;
    UINT32 PartitionEntryArrayCRC32;
};
static_assert(sizeof(EFI_PARTITION_TABLE_HEADER) == 92);
static_assert(offsetof(EFI_PARTITION_TABLE_HEADER, HeaderCRC32) == 16);
static_assert(offsetof(EFI_PARTITION_TABLE_HEADER, DiskGUID) == 56);
static_assert(offsetof(EFI_PARTITION_TABLE_HEADER, PartitionEntryLBA) == 72);
static_assert(offsetof(EFI_PARTITION_TABLE_HEADER, PartitionEntryArrayCRC32) == 88);

// UEFI 2.x, 5.3.3 "GPT Partition Entry Array"; entries may be longer than this, never shorter.
struct EFI_PARTITION_ENTRY {
    EFI_GUID PartitionTypeGUID;
    EFI_GUID UniquePartitionGUID;
    UINT64 StartingLBA;
    UINT64 EndingLBA;
    UINT64 Attributes;
    CHAR16 PartitionName[36];
};
static_assert(sizeof(EFI_PARTITION_ENTRY) == 128);
static_assert(offsetof(EFI_PARTITION_ENTRY, StartingLBA) == 32);
static_assert(offsetof(EFI_PARTITION_ENTRY, PartitionName) == 56);

#pragma pack(pop)

constexpr UINT64 EFI_PTAB_HEADER_ID = 0x5452415020494645ULL; // "EFI PART"
constexpr UINT16 MBR_SIGNATURE = 0xAA55;
constexpr UINT8 PMBR_GPT_PARTITION = 0xEE;

inline constexpr EFI_GUID EFI_SYSTEM_PARTITION_GUID = {
    0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

enum PartitionScheme : uint8_t {
    PARTITION_SCHEME_NONE,
    PARTITION_SCHEME_MBR,
    PARTITION_SCHEME_GPT,
};

struct Partition {
    // 1-based: the GPT entry index + 1, or the MBR record index + 1.
    uint32_t number;
    uint64_t startBlock;
    uint64_t blockCount;
    // GPT only: the type GUID. MBR only: the record's OS type.
    EFI_GUID typeGuid;
    uint8_t osType;
    HARDDRIVE_DEVICE_PATH node;
};

struct PartitionTable {
    PartitionScheme scheme = PARTITION_SCHEME_NONE;
    std::vector<Partition> partitions;
};

// Reads the table through the device's block I/O. A disk without a valid table, or media that
// cannot be read, gives PARTITION_SCHEME_NONE and no partitions.
PartitionTable ReadPartitionTable(EFI_BLOCK_IO_PROTOCOL* blockIo);

// Larger entry arrays are refused: no real table comes near it, and the array is read at once.
constexpr uint64_t MAX_PARTITION_ENTRY_ARRAY = 1u << 20;

} // namespace host
