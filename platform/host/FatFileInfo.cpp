#include "platform/host/FatFileInfo.h"

#include "efi/SimpleFileSystem.h"

#include <cstring>

namespace host {

namespace {

// FAT dates count years from 1980 and seconds in steps of two.
EFI_TIME FatTime(uint16_t date, uint16_t time) {
    EFI_TIME converted{};
    converted.Year = static_cast<UINT16>(1980 + (date >> 9));
    converted.Month = static_cast<UINT8>((date >> 5) & 0x0F);
    converted.Day = static_cast<UINT8>(date & 0x1F);
    converted.Hour = static_cast<UINT8>(time >> 11);
    converted.Minute = static_cast<UINT8>((time >> 5) & 0x3F);
    converted.Second = static_cast<UINT8>((time & 0x1F) * 2);
    converted.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    return converted;
}

std::vector<uint8_t> RecordWithName(size_t nameOffset, const std::u16string& name) {
    std::vector<uint8_t> record(nameOffset + (name.size() + 1) * sizeof(CHAR16), 0);
    std::memcpy(record.data() + nameOffset, name.data(), name.size() * sizeof(CHAR16));
    return record;
}

void FillFromEntry(const FatVolume& volume, const FatDirEntry& entry, EFI_FILE_INFO* info) {
    const FAT_DIRECTORY_ENTRY& raw = entry.entry;
    if (!entry.isDirectory()) {
        uint64_t clusterBytes = volume.bytesPerCluster;
        info->FileSize = raw.DIR_FileSize;
        info->PhysicalSize = (info->FileSize + clusterBytes - 1) / clusterBytes * clusterBytes;
    }
    info->CreateTime = FatTime(raw.DIR_CrtDate, raw.DIR_CrtTime);
    info->LastAccessTime = FatTime(raw.DIR_LstAccDate, 0);
    info->ModificationTime = FatTime(raw.DIR_WrtDate, raw.DIR_WrtTime);
    // The FAT attribute bits are the EFI ones.
    info->Attribute = (raw.DIR_Attr & EFI_FILE_VALID_ATTR) | EFI_FILE_READ_ONLY;
}

} // namespace

// Every file reports EFI_FILE_READ_ONLY: the file system takes no change.
std::vector<uint8_t> BuildFileInfo(const FatVolume& volume, const FatDirEntry* entry) {
    std::vector<uint8_t> record =
        RecordWithName(offsetof(EFI_FILE_INFO, FileName), entry ? entry->name : u"");
    EFI_FILE_INFO info{};
    info.Size = record.size();
    info.Attribute = EFI_FILE_DIRECTORY | EFI_FILE_READ_ONLY;
    if (entry != nullptr) {
        FillFromEntry(volume, *entry, &info);
    }
    std::memcpy(record.data(), &info, offsetof(EFI_FILE_INFO, FileName));
    return record;
}

std::vector<uint8_t> BuildFileSystemInfo(const FatVolume& volume) {
    std::vector<uint8_t> record =
        RecordWithName(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel), VolumeLabel(volume));
    EFI_FILE_SYSTEM_INFO info{};
    info.Size = record.size();
    info.ReadOnly = TRUE;
    info.VolumeSize = uint64_t{volume.clusterCount} * volume.bytesPerCluster;
    // Nothing can be written, so no space is free for it.
    info.FreeSpace = 0;
    info.BlockSize = volume.bytesPerCluster;
    std::memcpy(record.data(), &info, offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel));
    return record;
}

EFI_STATUS CopyRecordOut(const std::vector<uint8_t>& record, UINTN* bufferSize, void* buffer) {
    if (*bufferSize < record.size()) {
        *bufferSize = record.size();
        return EFI_BUFFER_TOO_SMALL;
    }
    if (buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::memcpy(buffer, record.data(), record.size());
    *bufferSize = record.size();
    return EFI_SUCCESS;
}

} // namespace host
