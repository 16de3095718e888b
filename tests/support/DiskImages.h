// Real disk images for the storage tests, made at test time by the tools people make them with:
// FAT volumes by mkfs.fat and filled by mtools (long names and nested directories included),
// partition tables by sgdisk. A missing tool or a failing command throws, which fails the test
// that asked for the image: these tests never skip.
#pragma once

#include "efi/Guid.h"

#include <cstdint>
#include <string>
#include <vector>

struct ImageFile {
    // UTF-8, below the volume's root, '/' between the parts; missing directories are made.
    std::string path;
    std::string contents;
};

// A FAT12 volume of 1440 KiB, FAT16 of 16 MiB or FAT32 of 34 MiB (one sector per cluster, so
// that it has the clusters FAT32 needs) holding `files`, labelled `label`.
std::vector<uint8_t> MakeFatImage(int fatBits, const std::vector<ImageFile>& files,
                                  const std::string& label = "TESTVOL");

struct PartitionSpec {
    // An sgdisk type code: "ef00" EFI system partition, "0700" basic data, "8300" and so on.
    std::string typeCode;
    // The partition's unique GUID as text; empty lets sgdisk choose.
    std::string uniqueGuid;
    uint64_t sectors = 0;
    // Written at the partition's start; at most sectors * 512 bytes.
    std::vector<uint8_t> contents;
};

// A GPT disk of 512-byte sectors whose partitions start at sector 2048 and follow each other.
std::vector<uint8_t> MakeGptDisk(const std::vector<PartitionSpec>& partitions,
                                 const std::string& diskGuid);
// The same partitions as a classic MBR (sgdisk's conversion: type code 0700 gives the MBR type
// 0x07, 8300 gives 0x83, ef00 gives 0xEF), with `signature` as the disk signature.
std::vector<uint8_t> MakeMbrDisk(const std::vector<PartitionSpec>& partitions, uint32_t signature);

// The start sector of partition `index` (0-based) in the disks above.
uint64_t PartitionStart(const std::vector<PartitionSpec>& partitions, size_t index);

// What the EFI system partition of MakeBootDisk holds.
constexpr const char* BOOT_FILE_PATH = "EFI/BOOT/BOOTX64.EFI";
constexpr const char* OS_LOADER_PATH = "EFI/TestOS/OsLoader.efi";
constexpr const char* BOOT_DISK_GUID = "5B0D4C2E-11A4-4F6B-9C1E-7A2D3B4C5D6E";
constexpr const char* BOOT_ESP_GUID = "0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30";
constexpr const char* BOOT_DATA_GUID = "6E2B9D10-3C7F-4A85-B2D4-8F1E0A6C3B57";

// A GPT disk with an EFI system partition (FAT16) holding BOOT_FILE_PATH and OS_LOADER_PATH
// with the given contents, followed by a basic-data partition without a file system.
std::vector<uint8_t> MakeBootDisk(const std::string& bootFile = "boot file",
                                  const std::string& osLoader = "os loader");

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as the EFI_GUID it names (mixed-endian, as stored).
EFI_GUID GuidFromText(const std::string& text);
