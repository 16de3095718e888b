/*
 * Serves an in-memory volume image through the EFI_FIRMWARE_VOLUME_PROTOCOL members.
 * CreateFirmwareVolume has the image checked, then fills in an instance whose members find it
 * again from This and read the image in place. ReadFile and ReadSection look a file up by GUID and
 * share DeliverBytes for the copy, while GetNextFile walks the files with a key kept by the
 * caller. Nothing is cached between calls, so each lookup starts from the image itself.
 */
#include "platform/framework/FirmwareVolume.h"

#include "core/Memory.h"

namespace {

// A read-only volume: reads are on, and nothing can be changed.
constexpr EFI_FV_ATTRIBUTES VOLUME_ATTRIBUTES = EFI_FV_READ_ENABLE_CAP | EFI_FV_READ_STATUS;

// GetNextFile's key is the offset of the next file header to look at; 0 starts the walk.
constexpr UINT32 KEY_SIZE = sizeof(UINT64);

// log2 of the data alignments of the FFS_ATTRIB_DATA_ALIGNMENT field; with
// FFS_ATTRIB_DATA_ALIGNMENT_2 the field counts on from 128 KiB.
constexpr UINT8 LOG2_DATA_ALIGNMENT[8] = {0, 4, 7, 9, 10, 12, 15, 16};
// With the second attribute bit set, field 0 means 2^17 (128 KiB) and field 7 means 2^24 (16 MiB).
constexpr UINT8 LOG2_DATA_ALIGNMENT_2_BASE = 17;

// The mask leaves three bits, so the shifted field is 0 to 7 and stays inside the table. Field 3
// gives 9, a 512-byte alignment; with FFS_ATTRIB_DATA_ALIGNMENT_2 also set it gives 17 + 3 = 20,
// which is 1 MiB.
EFI_FV_FILE_ATTRIBUTES FileAttributesOf(const EFI_FFS_FILE_HEADER* header) {
    UINT8 field = static_cast<UINT8>((header->Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3);
    if ((header->Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0) {
        return static_cast<EFI_FV_FILE_ATTRIBUTES>(LOG2_DATA_ALIGNMENT_2_BASE + field);
    }
    return LOG2_DATA_ALIGNMENT[field];
}

// ReadFile and ReadSection hand data over alike: into new pool memory when *buffer is null,
// else into the caller's buffer when it is large enough.
EFI_STATUS DeliverBytes(const UINT8* data, UINTN size, VOID** buffer, UINTN* bufferSize) {
    // In this case *bufferSize is output only: its incoming value is not looked at, and the caller
    // owns the new memory.
    if (*buffer == nullptr) {
        *buffer = AllocateBuffer(size);
        if (*buffer == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
    } else if (*bufferSize < size) {
        *bufferSize = size;
        // Nothing has been copied, but *bufferSize now holds the size needed, so the caller can
        // retry with a larger buffer.
        return EFI_BUFFER_TOO_SMALL;
    }
    CopyBytes(*buffer, data, size);
    *bufferSize = size;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetVolumeAttributes(EFI_FIRMWARE_VOLUME_PROTOCOL* This,
                                      EFI_FV_ATTRIBUTES* Attributes) {
    if (This == nullptr || Attributes == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *Attributes = VOLUME_ATTRIBUTES;
    return EFI_SUCCESS;
}

// Only the attributes the volume already has can be set; *Attributes returns them either way.
EFI_STATUS EFIAPI SetVolumeAttributes(EFI_FIRMWARE_VOLUME_PROTOCOL* This,
                                      EFI_FV_ATTRIBUTES* Attributes) {
    if (This == nullptr || Attributes == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // The comparison has to come before the next line overwrites the caller's request.
    bool unchanged = *Attributes == VOLUME_ATTRIBUTES;
    *Attributes = VOLUME_ATTRIBUTES;
    return unchanged ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI ReadFile(EFI_FIRMWARE_VOLUME_PROTOCOL* This, const EFI_GUID* NameGuid,
                           VOID** Buffer, UINTN* BufferSize, EFI_FV_FILETYPE* FoundType,
                           EFI_FV_FILE_ATTRIBUTES* FileAttributes, UINT32* AuthenticationStatus) {
    if (This == nullptr || NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr ||
        FileAttributes == nullptr || AuthenticationStatus == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    FvFile file;
    // Pad files and files that are not live are passed over, so their names give EFI_NOT_FOUND.
    EFI_STATUS status = FindFvFile(VolumeOf(This)->image, NameGuid, &file);
    if (EFI_ERROR(status)) {
        return status;
    }
    *FoundType = file.header->Type;
    *FileAttributes = FileAttributesOf(file.header);
    *AuthenticationStatus = 0;
    // A null Buffer asks for the size alone, whereas a null *Buffer asks DeliverBytes to allocate.
    // Type and attributes are already filled in, so the caller has them even when its buffer turns
    // out too small.
    if (Buffer == nullptr) {
        *BufferSize = FvFileDataSize(file);
        return EFI_SUCCESS;
    }
    return DeliverBytes(FvFileData(file), FvFileDataSize(file), Buffer, BufferSize);
}

EFI_STATUS EFIAPI ReadSection(EFI_FIRMWARE_VOLUME_PROTOCOL* This, const EFI_GUID* NameGuid,
                              EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID** Buffer,
                              UINTN* BufferSize, UINT32* AuthenticationStatus) {
    if (This == nullptr || NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr ||
        AuthenticationStatus == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    FvFile file;
    EFI_STATUS status = FindFvFile(VolumeOf(This)->image, NameGuid, &file);
    if (EFI_ERROR(status)) {
        return status;
    }
    // The section points into the image, so there is nothing to free on the way out. What is
    // delivered starts after the common section header.
    FvSection section;
    status = FindFvSection(file, SectionType, SectionInstance, &section);
    if (EFI_ERROR(status)) {
        return status;
    }
    *AuthenticationStatus = 0;
    return DeliverBytes(FvSectionData(section), FvSectionDataSize(section), Buffer, BufferSize);
}

EFI_STATUS EFIAPI WriteFile(EFI_FIRMWARE_VOLUME_PROTOCOL* This, UINT32 NumberOfFiles,
                            EFI_FV_WRITE_POLICY WritePolicy, EFI_FV_WRITE_FILE_DATA* FileData) {
    return This == nullptr ? EFI_INVALID_PARAMETER : EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI GetNextFile(EFI_FIRMWARE_VOLUME_PROTOCOL* This, VOID* Key,
                              EFI_FV_FILETYPE* FileType, EFI_GUID* NameGuid,
                              EFI_FV_FILE_ATTRIBUTES* Attributes, UINTN* Size) {
    if (This == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr ||
        Attributes == nullptr || Size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const FvImage& image = VolumeOf(This)->image;
    UINT64 offset = 0;
    // The key is an untyped caller buffer, so it is copied bytewise rather than read through a
    // UINT64 pointer that might be misaligned.
    CopyBytes(&offset, Key, KEY_SIZE);
    // Keys this volume hands out are file offsets, which are 8-byte aligned.
    if (offset % 8 != 0) {
        return EFI_INVALID_PARAMETER;
    }
    // Key 0 lands here: with firstFile at 96, the walk starts at 96 instead of reading the volume
    // header as a file.
    if (offset < image.firstFile) {
        offset = image.firstFile;
    }
    FvFile file;
    EFI_STATUS status;
    // Each step moves offset past the file it returns, so files of another type are skipped and a
    // match leaves offset at the next candidate. *FileType is the filter here and is overwritten
    // with the type found, so a caller walking all files sets it back to EFI_FV_FILETYPE_ALL
    // before each call.
    while ((status = NextLiveFvFile(image, &offset, &file)) == EFI_SUCCESS) {
        if (*FileType == EFI_FV_FILETYPE_ALL || *FileType == file.header->Type) {
            break;
        }
    }
    // The key is stored before the status is tested, so that after the last file it stays at the
    // end of the walk and the next call ends there too.
    CopyBytes(Key, &offset, KEY_SIZE);
    if (EFI_ERROR(status)) {
        return status;
    }
    *FileType = file.header->Type;
    *NameGuid = file.header->Name;
    *Attributes = FileAttributesOf(file.header);
    *Size = FvFileDataSize(file);
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS CreateFirmwareVolume(const VOID* image, UINTN imageSize, FirmwareVolume** volume) {
    if (volume == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    FvImage checked;
    // The check runs before the allocation, so a refused image leaves nothing to free and *volume
    // untouched.
    EFI_STATUS status = CheckFirmwareVolume(image, imageSize, &checked);
    if (EFI_ERROR(status)) {
        return status;
    }
    auto* instance = static_cast<FirmwareVolume*>(AllocateZeroedBuffer(sizeof(FirmwareVolume)));
    if (instance == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    instance->Protocol.GetVolumeAttributes = GetVolumeAttributes;
    instance->Protocol.SetVolumeAttributes = SetVolumeAttributes;
    instance->Protocol.ReadFile = ReadFile;
    instance->Protocol.ReadSection = ReadSection;
    instance->Protocol.WriteFile = WriteFile;
    instance->Protocol.GetNextFile = GetNextFile;
    instance->Protocol.KeySize = KEY_SIZE;
    // Only the base pointer and the offsets found by the check are copied, not the image bytes.
    instance->image = checked;
    *volume = instance;
    return EFI_SUCCESS;
}

void DestroyFirmwareVolume(FirmwareVolume** volume) {
    FreeAndClear(volume);
}
