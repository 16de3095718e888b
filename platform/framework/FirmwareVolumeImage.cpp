/*
 * Walks a firmware volume from its header to its files and their sections, testing each size
 * against its container before it is used. CheckFirmwareVolume runs the whole walk once and fills
 * in an FvImage, which the lookups then take as their starting point. NextFvFile and NextSection
 * carry the walks: each reads one item at an offset and moves the offset to the next aligned
 * place. The check and the lookups share these two, so both step through the image in the same
 * way. Offsets of files and sections alike count from the volume's base, and results point into
 * the image.
 */
#include "platform/framework/FirmwareVolumeImage.h"

#include "core/Memory.h"

namespace {

constexpr UINTN FILE_ALIGNMENT = 8;
constexpr UINTN SECTION_ALIGNMENT = 4;
constexpr UINTN FILE_HEADER_SIZE = sizeof(EFI_FFS_FILE_HEADER);
constexpr UINTN SECTION_HEADER_SIZE = sizeof(EFI_COMMON_SECTION_HEADER);

// The alignment must be a power of two, since the mask clears its low bits. AlignUp(133, 8) is 140
// & ~7 = 136, and a value already aligned stays as it is.
constexpr UINTN AlignUp(UINTN value, UINTN alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

const EFI_FIRMWARE_VOLUME_HEADER* VolumeHeader(const FvImage& volume) {
    return reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER*>(volume.base);
}

// The 16-bit words of the header sum to 0 (UEFI PI, volume 3, EFI_FIRMWARE_VOLUME_HEADER).
bool HeaderChecksumHolds(const UINT8* header, UINTN headerLength) {
    UINT16 sum = 0;
    // Each pair of bytes forms a little-endian word, and the cast drops the carry: 0xFFFE + 0x0002
    // wraps to 0. An odd last byte would be left out, which is why CheckVolumeHeader insists on an
    // even header length first.
    for (UINTN i = 0; i + 1 < headerLength; i += 2) {
        sum = static_cast<UINT16>(sum + (header[i] | (header[i + 1] << 8)));
    }
    return sum == 0;
}

// The block map runs from offset 56 and ends with a {0, 0} entry inside the header. The entries
// are reached by byte offset: the declared BlockMap array has room for one.
bool BlockMapEndsInHeader(const UINT8* image, UINTN headerLength) {
    constexpr UINTN first = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
    // An entry is read only when all of it lies inside the header. With a header length of 72, the
    // entries at 56 and 64 are looked at and the loop stops at 72.
    for (UINTN at = first; at + sizeof(EFI_FV_BLOCK_MAP_ENTRY) <= headerLength;
         at += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
        const auto* entry = reinterpret_cast<const EFI_FV_BLOCK_MAP_ENTRY*>(image + at);
        if (entry->NumBlocks == 0 && entry->Length == 0) {
            // A terminator in the first place means a map without blocks, which is refused as
            // well.
            return at > first;
        }
    }
    return false;
}

// Files start after the extension header when there is one, else after the volume header.
EFI_STATUS FindFirstFile(const FvImage& volume, UINTN* firstFile) {
    const EFI_FIRMWARE_VOLUME_HEADER* header = VolumeHeader(volume);
    UINTN extOffset = header->ExtHeaderOffset;
    if (extOffset == 0) {
        *firstFile = AlignUp(header->HeaderLength, FILE_ALIGNMENT);
        return EFI_SUCCESS;
    }
    // The fixed part of the extension header must be aligned and in bounds before ExtHeaderSize
    // can be read from it. The size it declares is then tested in its own right.
    if (extOffset % 4 != 0 ||
        !RangeFits(extOffset, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER), volume.length)) {
        return EFI_VOLUME_CORRUPTED;
    }
    const auto* ext =
        reinterpret_cast<const EFI_FIRMWARE_VOLUME_EXT_HEADER*>(volume.base + extOffset);
    // A size below the structure's own would put the first file inside the extension header. For
    // an extension at 72 with size 20, files start at 92 rounded up to 96.
    if (ext->ExtHeaderSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) ||
        !RangeFits(extOffset, ext->ExtHeaderSize, volume.length)) {
        return EFI_VOLUME_CORRUPTED;
    }
    *firstFile = AlignUp(extOffset + ext->ExtHeaderSize, FILE_ALIGNMENT);
    return EFI_SUCCESS;
}

EFI_STATUS CheckVolumeHeader(const UINT8* image, UINTN imageSize, FvImage* volume) {
    // This comes first because the fields read below lie in the minimum header.
    if (imageSize < EFI_FIRMWARE_VOLUME_MIN_HEADER_LENGTH) {
        return EFI_VOLUME_CORRUPTED;
    }
    const auto* header = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER*>(image);
    // HeaderLength is held to FvLength and FvLength to imageSize, so the checksum and block map
    // loops that follow stay inside the image. The same bound means that the later cast of
    // FvLength to UINTN loses nothing.
    if (header->Signature != EFI_FVH_SIGNATURE ||
        !GuidEquals(header->FileSystemGuid, EFI_FIRMWARE_FILE_SYSTEM2_GUID) ||
        header->FvLength > imageSize ||
        header->HeaderLength < EFI_FIRMWARE_VOLUME_MIN_HEADER_LENGTH ||
        header->HeaderLength % 2 != 0 || header->HeaderLength > header->FvLength) {
        return EFI_VOLUME_CORRUPTED;
    }
    if (!HeaderChecksumHolds(image, header->HeaderLength) ||
        !BlockMapEndsInHeader(image, header->HeaderLength)) {
        return EFI_VOLUME_CORRUPTED;
    }
    volume->base = image;
    volume->length = static_cast<UINTN>(header->FvLength);
    volume->erasedByte = (header->Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
    // FindFirstFile reads base and length, so they have to be set before this call.
    return FindFirstFile(*volume, &volume->firstFile);
}

bool IsErased(const FvImage& volume, const UINT8* bytes, UINTN length) {
    for (UINTN i = 0; i < length; i++) {
        if (bytes[i] != volume.erasedByte) {
            return false;
        }
    }
    return true;
}

// The highest state bit set, read through the erase polarity; 0 when none is.
UINT8 FileState(const FvImage& volume, const EFI_FFS_FILE_HEADER* header) {
    UINT8 state = header->State;
    // Under erase polarity 1 a state bit counts as set when it reads 0. A stored 0xF8 becomes
    // 0x07, whose highest bit is 0x04, EFI_FILE_DATA_VALID.
    if (volume.erasedByte != 0) {
        state = static_cast<UINT8>(~state);
    }
    // State bits are added as a file moves through its life and earlier ones stay, so the highest
    // one tells the current state.
    for (UINT8 bit = 0x80; bit != 0; bit >>= 1) {
        if ((state & bit) != 0) {
            return bit;
        }
    }
    return 0;
}

// The header bytes sum to 0 with State and the file checksum counted as 0.
bool FileHeaderChecksumHolds(const EFI_FFS_FILE_HEADER* header) {
    const auto* bytes = reinterpret_cast<const UINT8*>(header);
    UINT8 sum = 0;
    for (UINTN i = 0; i < FILE_HEADER_SIZE; i++) {
        sum = static_cast<UINT8>(sum + bytes[i]);
    }
    // Both bytes were added by the loop, and taking them off again modulo 256 equals counting them
    // as 0.
    sum = static_cast<UINT8>(sum - header->State - header->IntegrityCheck.Checksum.File);
    return sum == 0;
}

// Large files (64-bit sizes) are refused: this volume reads 24-bit sizes only.
EFI_STATUS CheckFileHeader(const FvImage& volume, UINTN offset, FvFile* file) {
    // The caller has set file->header; offset and size are filled in here only once the header has
    // passed.
    const EFI_FFS_FILE_HEADER* header = file->header;
    if ((header->Attributes & FFS_ATTRIB_LARGE_FILE) != 0 || !FileHeaderChecksumHolds(header)) {
        return EFI_VOLUME_CORRUPTED;
    }
    UINTN size = ReadUint24(header->Size);
    // The size includes the header, so a smaller value would make FvFileDataSize wrap around. The
    // lower bound also keeps the file walk moving forward.
    if (size < FILE_HEADER_SIZE || !RangeFits(offset, size, volume.length)) {
        return EFI_VOLUME_CORRUPTED;
    }
    file->offset = offset;
    file->size = size;
    return EFI_SUCCESS;
}

// Types from EFI_FV_FILETYPE_FFS_MIN up, pad files among them, are not read as sections, and
// neither are raw files.
bool FileHasSections(const EFI_FFS_FILE_HEADER* header) {
    return header->Type != EFI_FV_FILETYPE_RAW && header->Type < EFI_FV_FILETYPE_FFS_MIN;
}

// A section at *offset of the file, which then points at the next one. An extended size (the
// 24-bit size 0xFFFFFF, with the real one in 32 bits after the header) never fits inside a file
// of 24-bit size, so such sections are refused with every other section that overruns its file.
EFI_STATUS NextSection(const FvFile& file, UINTN* offset, FvSection* section) {
    UINTN end = file.offset + file.size;
    // This is the regular end of the walk. Rounding up may carry the offset past the end, hence >=
    // and not ==.
    if (*offset >= end) {
        return EFI_NOT_FOUND;
    }
    // One to three bytes left after the last aligned section cannot hold a header and count as
    // corruption, not as padding.
    if (!RangeFits(*offset, SECTION_HEADER_SIZE, end)) {
        return EFI_VOLUME_CORRUPTED;
    }
    const UINT8* fileStart = reinterpret_cast<const UINT8*>(file.header);
    // The offset counts from the volume's base, so the file's own offset is taken off before it is
    // added to the file's address.
    const auto* header =
        reinterpret_cast<const EFI_COMMON_SECTION_HEADER*>(fileStart + (*offset - file.offset));
    UINTN size = ReadUint24(header->Size);
    // Refusing sizes below the header also refuses 0, which would keep the walk at the same place
    // forever. In a file at 96 that ends at 196, a section at 120 of size 13 ends at 133 and the
    // next one is looked for at 136.
    if (size < SECTION_HEADER_SIZE || !RangeFits(*offset, size, end)) {
        return EFI_VOLUME_CORRUPTED;
    }
    // This section type carries a GUID after the common header, so it must be long enough to hold
    // it.
    if (header->Type == EFI_SECTION_FREEFORM_SUBTYPE_GUID &&
        size < sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION)) {
        return EFI_VOLUME_CORRUPTED;
    }
    section->header = header;
    section->size = size;
    *offset = AlignUp(*offset + size, SECTION_ALIGNMENT);
    return EFI_SUCCESS;
}

// Without FFS_ATTRIB_CHECKSUM the stored byte must be the fixed value. With it, the stored byte
// and the data bytes sum to 0 modulo 256: data 0x10, 0x20 needs a stored 0xD0. The file header is
// not part of this sum.
bool FileChecksumHolds(const FvFile& file) {
    UINT8 stored = file.header->IntegrityCheck.Checksum.File;
    if ((file.header->Attributes & FFS_ATTRIB_CHECKSUM) == 0) {
        return stored == FFS_FIXED_CHECKSUM;
    }
    const UINT8* data = FvFileData(file);
    UINT8 sum = stored;
    for (UINTN i = 0; i < FvFileDataSize(file); i++) {
        sum = static_cast<UINT8>(sum + data[i]);
    }
    return sum == 0;
}

EFI_STATUS CheckFileData(const FvFile& file) {
    if (!FileChecksumHolds(file)) {
        return EFI_VOLUME_CORRUPTED;
    }
    if (!FileHasSections(file.header)) {
        return EFI_SUCCESS;
    }
    UINTN offset = file.offset + FILE_HEADER_SIZE;
    FvSection section;
    EFI_STATUS status;
    // The sections themselves are not used: the walk is made for the checks in NextSection. A file
    // with no data ends it at once with EFI_NOT_FOUND and passes.
    do {
        status = NextSection(file, &offset, &section);
    } while (status == EFI_SUCCESS);
    return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}

EFI_STATUS CheckEveryFile(const FvImage& volume) {
    UINTN offset = volume.firstFile;
    FvFile file;
    EFI_STATUS status;
    while ((status = NextFvFile(volume, &offset, &file)) == EFI_SUCCESS) {
        // NextFvFile has already checked this file's header, whose size the walk depends on. Its
        // data is left alone because the lookups pass over files that are not live.
        if (!file.live) {
            continue;
        }
        status = CheckFileData(file);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}

} // namespace

EFI_STATUS CheckFirmwareVolume(const VOID* image, UINTN imageSize, FvImage* volume) {
    if (image == nullptr || volume == nullptr ||
        reinterpret_cast<UINTN>(image) % FILE_ALIGNMENT != 0) {
        return EFI_INVALID_PARAMETER;
    }
    // Working on a local keeps *volume unchanged when any check fails.
    FvImage checked;
    EFI_STATUS status = CheckVolumeHeader(static_cast<const UINT8*>(image), imageSize, &checked);
    if (EFI_ERROR(status)) {
        return status;
    }
    status = CheckEveryFile(checked);
    if (EFI_ERROR(status)) {
        return status;
    }
    *volume = checked;
    return EFI_SUCCESS;
}

// A header whose construction never finished, or that was marked invalid, has no size to trust;
// the walk steps over the header alone, as firmware does when it writes the next header there.
EFI_STATUS NextFvFile(const FvImage& volume, UINTN* offset, FvFile* file) {
    while (RangeFits(*offset, FILE_HEADER_SIZE, volume.length)) {
        const auto* header = reinterpret_cast<const EFI_FFS_FILE_HEADER*>(volume.base + *offset);
        // This test must come before the state test: an erased header has no state bits set, so it
        // would be stepped over as unfinished and the walk would crawl through all the free space.
        if (IsErased(volume, reinterpret_cast<const UINT8*>(header), FILE_HEADER_SIZE)) {
            return EFI_NOT_FOUND;
        }
        UINT8 state = FileState(volume, header);
        // The header size is a multiple of 8, so stepping over a header alone keeps the offset
        // aligned for the next one.
        if (state == 0 || state == EFI_FILE_HEADER_CONSTRUCTION ||
            state == EFI_FILE_HEADER_INVALID) {
            *offset += FILE_HEADER_SIZE;
            continue;
        }
        // Bits above EFI_FILE_HEADER_INVALID name no state known here.
        if (state > EFI_FILE_HEADER_INVALID) {
            return EFI_VOLUME_CORRUPTED;
        }
        file->header = header;
        // Deleted files and those with only a valid header are returned too, with live false,
        // because their sizes are needed to reach what follows.
        file->live = state == EFI_FILE_DATA_VALID || state == EFI_FILE_MARKED_FOR_UPDATE;
        EFI_STATUS status = CheckFileHeader(volume, *offset, file);
        if (EFI_ERROR(status)) {
            return status;
        }
        *offset = AlignUp(*offset + file->size, FILE_ALIGNMENT);
        return EFI_SUCCESS;
    }
    return EFI_NOT_FOUND;
}

EFI_STATUS NextLiveFvFile(const FvImage& volume, UINTN* offset, FvFile* file) {
    EFI_STATUS status;
    while ((status = NextFvFile(volume, offset, file)) == EFI_SUCCESS) {
        if (file->live && file->header->Type != EFI_FV_FILETYPE_FFS_PAD) {
            return EFI_SUCCESS;
        }
    }
    return status;
}

// When several live files share a name, the one at the lowest offset wins. An error from the walk
// is passed on unchanged.
EFI_STATUS FindFvFile(const FvImage& volume, const EFI_GUID* name, FvFile* file) {
    UINTN offset = volume.firstFile;
    EFI_STATUS status;
    while ((status = NextLiveFvFile(volume, &offset, file)) == EFI_SUCCESS) {
        if (GuidEquals(file->header->Name, *name)) {
            return EFI_SUCCESS;
        }
    }
    return status;
}

EFI_STATUS FindFvSection(const FvFile& file, EFI_SECTION_TYPE type, UINTN instance,
                         FvSection* section) {
    if (!FileHasSections(file.header)) {
        return EFI_NOT_FOUND;
    }
    UINTN offset = file.offset + FILE_HEADER_SIZE;
    EFI_STATUS status;
    // Only matching sections count down instance: for instance 1, the first match lowers it to 0
    // and the second is returned. *section is overwritten at each step, so it is meaningful only
    // on success.
    while ((status = NextSection(file, &offset, section)) == EFI_SUCCESS) {
        if (type != EFI_SECTION_ALL && section->header->Type != type) {
            continue;
        }
        if (instance == 0) {
            return EFI_SUCCESS;
        }
        instance--;
    }
    return status;
}
