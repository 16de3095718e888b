// The partition parser and the FAT file system over arbitrary disks. The first input byte picks
// the disk: the input itself; a small FAT12 volume built here (long names, a subdirectory, a
// file over two clusters) with the rest of the input written over it as (offset, value) edits;
// or a GPT disk built here with edits and, when asked, its CRCs repaired afterwards so that the
// field checks behind them are reached. Every partition found and the whole disk are then read
// as a FAT volume: every directory listed, every entry opened and read to its end.
#include "platform/host/Crc32.h"
#include "platform/host/Disk.h"
#include "platform/host/FatFileSystem.h"
#include "platform/host/Partitions.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t SECTOR = 512;
constexpr int MAX_DEPTH = 4;
constexpr int MAX_ENTRIES = 64;

template <typename T> void Put(Bytes& image, size_t offset, T value) {
    std::memcpy(image.data() + offset, &value, sizeof(T));
}

void PutName(Bytes& image, size_t offset, const char* name11) {
    std::memcpy(image.data() + offset, name11, 11);
}

uint8_t ShortNameChecksum(const char* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++) {
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(name11[i]));
    }
    return sum;
}

// One long-name piece holding `text` (at most 13 ASCII characters) as the only piece.
void PutLongName(Bytes& image, size_t offset, const char* text, const char* shortName) {
    image[offset] = 0x41;
    image[offset + 11] = 0x0F;
    image[offset + 13] = ShortNameChecksum(shortName);
    const size_t places[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    size_t length = std::strlen(text);
    for (size_t i = 0; i < 13; i++) {
        uint16_t unit = i < length ? static_cast<uint8_t>(text[i]) : i == length ? 0 : 0xFFFF;
        Put(image, offset + places[i], unit);
    }
}

void PutEntry(Bytes& image, size_t offset, const char* name11, uint8_t attributes, uint16_t cluster,
              uint32_t size) {
    PutName(image, offset, name11);
    image[offset + 11] = attributes;
    Put(image, offset + 26, cluster);
    Put(image, offset + 28, size);
}

// 64 sectors: boot sector, two one-sector FATs, a one-sector root, then clusters 2.. of a sector.
Bytes BuiltFat12() {
    Bytes image(64 * SECTOR, 0);
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(image.data(), jump, 3);
    Put<uint16_t>(image, 11, SECTOR);
    image[13] = 1;
    Put<uint16_t>(image, 14, 1);
    image[16] = 2;
    Put<uint16_t>(image, 17, 16);
    Put<uint16_t>(image, 19, 64);
    image[21] = 0xF8;
    Put<uint16_t>(image, 22, 1);
    Put<uint16_t>(image, 510, 0xAA55);
    // Cluster 2 the subdirectory, 3 -> 4 the long-named file, 5 the small file.
    const uint8_t fat[9] = {0xF8, 0xFF, 0xFF, 0xFF, 0x4F, 0x00, 0xFF, 0xFF, 0xFF};
    std::memcpy(image.data() + SECTOR, fat, sizeof(fat));
    std::memcpy(image.data() + 2 * SECTOR, fat, sizeof(fat));
    size_t root = 3 * SECTOR;
    PutEntry(image, root, "TESTVOL    ", 0x08, 0, 0);
    PutLongName(image, root + 32, "Long name.txt", "LONGNA~1TXT");
    PutEntry(image, root + 64, "LONGNA~1TXT", 0x20, 3, 700);
    PutEntry(image, root + 96, "SUB        ", 0x10, 2, 0);
    size_t sub = 4 * SECTOR;
    PutEntry(image, sub, ".          ", 0x10, 2, 0);
    PutEntry(image, sub + 32, "..         ", 0x10, 0, 0);
    PutEntry(image, sub + 64, "A       TXT", 0x20, 5, 10);
    return image;
}

// A protective MBR, the primary header at LBA 1 with four entries at LBA 2, the backup at the end.
Bytes BuiltGpt() {
    constexpr uint64_t BLOCKS = 64;
    Bytes image(BLOCKS * SECTOR, 0);
    Put<uint8_t>(image, 446 + 4, 0xEE);
    Put<uint32_t>(image, 446 + 8, 1);
    Put<uint32_t>(image, 446 + 12, BLOCKS - 1);
    Put<uint16_t>(image, 510, 0xAA55);
    for (int i = 0; i < 3; i++) {
        size_t entry = 2 * SECTOR + i * 128;
        Put<uint32_t>(image, entry, 0xC12A7328 + i);
        Put<uint32_t>(image, entry + 16, 0x1000 + i);
        Put<uint64_t>(image, entry + 32, 4 + i * 16);
        Put<uint64_t>(image, entry + 40, 4 + i * 16 + 15);
    }
    std::memcpy(image.data() + (BLOCKS - 2) * SECTOR, image.data() + 2 * SECTOR, SECTOR);
    for (uint64_t lba : {uint64_t{1}, BLOCKS - 1}) {
        size_t header = lba * SECTOR;
        Put<uint64_t>(image, header, host::EFI_PTAB_HEADER_ID);
        Put<uint32_t>(image, header + 8, 0x00010000);
        Put<uint32_t>(image, header + 12, 92);
        Put<uint64_t>(image, header + 24, lba);
        Put<uint64_t>(image, header + 32, lba == 1 ? BLOCKS - 1 : 1);
        Put<uint64_t>(image, header + 40, 3);
        Put<uint64_t>(image, header + 48, BLOCKS - 3);
        Put<uint64_t>(image, header + 72, lba == 1 ? 2 : BLOCKS - 2);
        Put<uint32_t>(image, header + 80, 4);
        Put<uint32_t>(image, header + 84, 128);
    }
    return image;
}

// Header and entry-array CRCs of both tables as the headers now describe them, where the
// described array lies inside the image.
void RepairGptCrcs(Bytes& image) {
    for (uint64_t lba : {uint64_t{1}, image.size() / SECTOR - 1}) {
        host::EFI_PARTITION_TABLE_HEADER header;
        std::memcpy(&header, image.data() + lba * SECTOR, sizeof(header));
        uint64_t arrayBytes =
            uint64_t{header.NumberOfPartitionEntries} * header.SizeOfPartitionEntry;
        if (header.PartitionEntryLBA < image.size() / SECTOR &&
            arrayBytes <= image.size() - header.PartitionEntryLBA * SECTOR) {
            header.PartitionEntryArrayCRC32 =
                host::Crc32(image.data() + header.PartitionEntryLBA * SECTOR, arrayBytes);
        }
        header.HeaderCRC32 = 0;
        std::memcpy(image.data() + lba * SECTOR, &header, sizeof(header));
        size_t covered = header.HeaderSize <= SECTOR ? header.HeaderSize : SECTOR;
        header.HeaderCRC32 = host::Crc32(image.data() + lba * SECTOR, covered);
        std::memcpy(image.data() + lba * SECTOR, &header, sizeof(header));
    }
}

void ReadToEnd(EFI_FILE_PROTOCOL* file) {
    for (int reads = 0; reads < 256; reads++) {
        char buffer[SECTOR];
        UINTN size = sizeof(buffer);
        if (file->Read(file, &size, buffer) != EFI_SUCCESS || size == 0) {
            return;
        }
    }
}

void Walk(EFI_FILE_PROTOCOL* directory, int depth) {
    for (int entries = 0; entries < MAX_ENTRIES; entries++) {
        alignas(8) uint8_t buffer[1024];
        UINTN size = sizeof(buffer);
        if (directory->Read(directory, &size, buffer) != EFI_SUCCESS || size == 0) {
            return;
        }
        auto* info = reinterpret_cast<EFI_FILE_INFO*>(buffer);
        std::u16string name(info->FileName);
        EFI_FILE_PROTOCOL* child = nullptr;
        if (name == u"." || name == u".." ||
            directory->Open(directory, &child, name.c_str(), EFI_FILE_MODE_READ, 0) !=
                EFI_SUCCESS) {
            continue;
        }
        size = sizeof(buffer);
        child->GetInfo(child, &EFI_FILE_INFO_ID, &size, buffer);
        if ((info->Attribute & EFI_FILE_DIRECTORY) == 0) {
            ReadToEnd(child);
        } else if (depth < MAX_DEPTH) {
            Walk(child, depth + 1);
        }
        child->Close(child);
    }
}

void ReadVolume(host::Disk& disk) {
    host::FatFileSystem fileSystem(disk.blockIo(), disk.diskIo());
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol = fileSystem.protocol();
    EFI_FILE_PROTOCOL* root = nullptr;
    if (protocol->OpenVolume(protocol, &root) != EFI_SUCCESS) {
        return;
    }
    alignas(8) uint8_t buffer[1024];
    UINTN size = sizeof(buffer);
    root->GetInfo(root, &EFI_FILE_SYSTEM_INFO_ID, &size, buffer);
    Walk(root, 0);
    root->Close(root);
    if (fileSystem.openFileCount() != 0) {
        abort();
    }
}

Bytes FuzzedImage(FuzzedDataProvider& input) {
    uint8_t kind = input.ConsumeIntegralInRange<uint8_t>(0, 2);
    if (kind == 0) {
        return input.ConsumeRemainingBytes<uint8_t>();
    }
    Bytes image = kind == 1 ? BuiltFat12() : BuiltGpt();
    bool repair = kind == 2 && input.ConsumeBool();
    if (kind == 2) {
        RepairGptCrcs(image);
    }
    while (input.remaining_bytes() >= 3) {
        size_t at = input.ConsumeIntegral<uint16_t>() % image.size();
        image[at] = input.ConsumeIntegral<uint8_t>();
    }
    if (repair) {
        RepairGptCrcs(image);
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    host::Disk disk(FuzzedImage(input));
    host::PartitionTable table = host::ReadPartitionTable(disk.blockIo());
    for (const host::Partition& partition : table.partitions) {
        host::Disk window(disk, partition.startBlock, partition.blockCount);
        ReadVolume(window);
    }
    ReadVolume(disk);
    return 0;
}
