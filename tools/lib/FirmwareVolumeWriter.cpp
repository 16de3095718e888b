/*
 * Builds a firmware volume image in memory from a list of files. BuildFirmwareVolume starts with a
 * header whose length and checksum are still zero, appends the optional extension header and the
 * files, pads to whole blocks and only then completes the header. The small section and file
 * builders above it prepare the input. Sizes are checked before they go into 24-bit fields, and
 * gaps between files are filled with the erased byte value.
 */
#include "tools/lib/FirmwareVolumeWriter.h"

#include <stdexcept>
#include <string>

namespace tools {

namespace {

constexpr uint32_t MAX_SIZE_24 = 0xFFFFFF;
constexpr size_t HEADER_LENGTH = EFI_FIRMWARE_VOLUME_MIN_HEADER_LENGTH;

// Rounds up to a multiple: 5 with alignment 4 gives 8, and 8 stays 8. The alignment need not be a
// power of two but must not be 0.
size_t AlignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Copies the object's bytes as they lie in memory, so T has to be a plain structure with exactly
// the layout wanted in the image.
template <typename T> void AppendRecord(Bytes& out, const T& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void AppendGuid(Bytes& out, const EFI_GUID& guid) {
    AppendRecord(out, guid);
}

// The sum wraps at 256. Storing its negative makes the covered bytes add up to 0: a sum of 0x2A
// gives a checksum of 0xD6.
uint8_t ByteSum(const uint8_t* bytes, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; i++) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return sum;
}

uint32_t CheckedSize24(size_t size, const char* what) {
    // 0xFFFFFF itself is refused too, because a section header uses that value to mark an extended
    // size.
    if (size >= MAX_SIZE_24) {
        throw std::length_error(std::string(what) + " does not fit a 24-bit size");
    }
    return static_cast<uint32_t>(size);
}

// The data of a sectioned file: each section at the next 4-byte boundary, zero padding between.
Bytes SectionData(const std::vector<FvSectionSpec>& sections) {
    Bytes data;
    for (const FvSectionSpec& section : sections) {
        // Padding goes in front of a section, so it counts in no section's size and none follows
        // the last one. A 5-byte section puts the next header at offset 8.
        data.resize(AlignUp(data.size(), 4), 0);
        EFI_COMMON_SECTION_HEADER header{};
        WriteUint24(header.Size,
                    CheckedSize24(sizeof(header) + section.contents.size(), "section"));
        header.Type = section.type;
        AppendRecord(data, header);
        data.insert(data.end(), section.contents.begin(), section.contents.end());
    }
    return data;
}

EFI_FFS_FILE_HEADER FileHeader(const FvFileSpec& file, const Bytes& data, bool erasePolarity) {
    EFI_FFS_FILE_HEADER header{};
    header.Name = file.name;
    header.Type = file.type;
    header.Attributes = file.dataChecksum ? FFS_ATTRIB_CHECKSUM : 0;
    WriteUint24(header.Size, CheckedSize24(sizeof(header) + data.size(), "file"));
    // The header is summed while its File checksum and State are still zero, as those two do not
    // count towards the header checksum. Setting either one earlier would give a wrong result.
    header.IntegrityCheck.Checksum.Header =
        static_cast<uint8_t>(-ByteSum(reinterpret_cast<const uint8_t*>(&header), sizeof(header)));
    header.IntegrityCheck.Checksum.File =
        file.dataChecksum ? static_cast<uint8_t>(-ByteSum(data.data(), data.size()))
                          : FFS_FIXED_CHECKSUM;
    uint8_t state = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
    // With erase polarity set, a cleared bit is the one that counts as written, so the state bits
    // are stored inverted.
    header.State = erasePolarity ? static_cast<uint8_t>(~state) : state;
    return header;
}

void AppendFile(Bytes& volume, const FvFileSpec& file, const FvOptions& options) {
    uint8_t erased = options.erasePolarity ? 0xFF : 0x00;
    // Files start on 8-byte boundaries measured from the start of the volume; the gap looks like
    // erased flash.
    volume.resize(AlignUp(volume.size(), 8), erased);
    // Raw files and the types from EFI_FV_FILETYPE_FFS_MIN up, pad files among them, carry rawData
    // as it is. For other types rawData is ignored and the sections are used.
    bool opaque = file.type == EFI_FV_FILETYPE_RAW || file.type >= EFI_FV_FILETYPE_FFS_MIN;
    Bytes data = opaque ? file.rawData : SectionData(file.sections);
    AppendRecord(volume, FileHeader(file, data, options.erasePolarity));
    volume.insert(volume.end(), data.begin(), data.end());
}

// As the usual build tools do, the extension header is the data of a pad file, so that readers
// that start at the volume header's end step over it as a file.
FvFileSpec ExtensionPadFile(const EFI_GUID& volumeName) {
    EFI_FIRMWARE_VOLUME_EXT_HEADER extension{};
    extension.FvName = volumeName;
    // The size covers just the fixed header, so no extension entries follow it.
    extension.ExtHeaderSize = sizeof(extension);
    FvFileSpec pad;
    pad.name = EFI_GUID{};
    pad.type = EFI_FV_FILETYPE_FFS_PAD;
    AppendRecord(pad.rawData, extension);
    return pad;
}

Bytes VolumeHeader(const FvOptions& options) {
    EFI_FIRMWARE_VOLUME_HEADER header{};
    header.FileSystemGuid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
    header.Signature = EFI_FVH_SIGNATURE;
    header.Attributes = EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS | EFI_FVB2_MEMORY_MAPPED |
                        (options.erasePolarity ? EFI_FVB2_ERASE_POLARITY : 0);
    header.HeaderLength = HEADER_LENGTH;
    header.Revision = EFI_FVH_REVISION;
    if (options.volumeName) {
        // Points past the pad file's own header to its data. This holds only while the pad file is
        // the first file and HEADER_LENGTH is a multiple of 8, so that no padding comes between.
        header.ExtHeaderOffset = HEADER_LENGTH + sizeof(EFI_FFS_FILE_HEADER);
    }
    Bytes out;
    AppendRecord(out, header);
    // The zero entry that ends the block map; the entry before it is part of the header structure
    // and is filled in at the end.
    AppendRecord(out, EFI_FV_BLOCK_MAP_ENTRY{0, 0});
    return out;
}

// Fills in what depends on the final length: the block map, FvLength and the header checksum.
void FinishVolumeHeader(Bytes& volume, uint32_t blockSize) {
    auto* header = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER*>(volume.data());
    header->FvLength = volume.size();
    // The division is exact after the padding: 0x2345 bytes with 0x1000-byte blocks became 0x3000,
    // which gives 3 blocks.
    header->BlockMap[0].NumBlocks = static_cast<uint32_t>(volume.size() / blockSize);
    header->BlockMap[0].Length = blockSize;
    // Adds the header as little-endian 16-bit words. Checksum is still zero at this point, so
    // storing the negative sum makes the whole header add up to 0, and it has to be the last field
    // written.
    uint16_t sum = 0;
    for (size_t i = 0; i < HEADER_LENGTH; i += 2) {
        sum = static_cast<uint16_t>(sum + (volume[i] | (volume[i + 1] << 8)));
    }
    header->Checksum = static_cast<uint16_t>(-sum);
}

} // namespace

// The subtype GUID is placed in front of the data as part of the contents, so the section's size
// includes it.
FvSectionSpec FreeformSection(const EFI_GUID& subtype, const Bytes& data) {
    FvSectionSpec section{EFI_SECTION_FREEFORM_SUBTYPE_GUID, {}};
    AppendGuid(section.contents, subtype);
    section.contents.insert(section.contents.end(), data.begin(), data.end());
    return section;
}

FvSectionSpec RawSection(const Bytes& data) {
    return {EFI_SECTION_RAW, data};
}

// The name is written as UTF-16 with the low byte first, so 'A' becomes 0x41 0x00, and ends with a
// two-byte zero.
FvSectionSpec UserInterfaceSection(std::u16string_view name) {
    FvSectionSpec section{EFI_SECTION_USER_INTERFACE, {}};
    for (char16_t unit : name) {
        section.contents.push_back(static_cast<uint8_t>(unit));
        section.contents.push_back(static_cast<uint8_t>(unit >> 8));
    }
    section.contents.insert(section.contents.end(), {0, 0});
    return section;
}

FvFileSpec RawFile(const EFI_GUID& name, const Bytes& data) {
    FvFileSpec file;
    file.name = name;
    file.type = EFI_FV_FILETYPE_RAW;
    file.rawData = data;
    return file;
}

Bytes BuildFirmwareVolume(const std::vector<FvFileSpec>& files, const FvOptions& options) {
    // A block size of 0 would divide by zero in AlignUp and in the block count.
    if (options.blockSize == 0) {
        throw std::invalid_argument("a firmware volume needs a block size");
    }
    Bytes volume = VolumeHeader(options);
    // Has to come before the other files, because the header's ExtHeaderOffset expects the
    // extension right behind it.
    if (options.volumeName) {
        AppendFile(volume, ExtensionPadFile(*options.volumeName), options);
    }
    for (const FvFileSpec& file : files) {
        AppendFile(volume, file, options);
    }
    // Fills the last block with erased bytes; a volume that already ends on a block boundary does
    // not grow.
    volume.resize(AlignUp(volume.size(), options.blockSize), options.erasePolarity ? 0xFF : 0x00);
    FinishVolumeHeader(volume, options.blockSize);
    return volume;
}

} // namespace tools
