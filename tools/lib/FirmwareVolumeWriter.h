// Builds PI firmware-volume images in memory: the volume header with its checksum, FFS files with
// their header and data checksums, and the sections inside them. The tests make the volumes
// they read with it, and the board compiler the volume that holds the driver's file.
#pragma once

#include "efi/PiFirmwareVolume.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tools {

using Bytes = std::vector<uint8_t>;

// A section: its type and what follows the 4-byte common header.
struct FvSectionSpec {
    EFI_SECTION_TYPE type;
    Bytes contents;
};

// A freeform section: the subtype GUID, then the data.
FvSectionSpec FreeformSection(const EFI_GUID& subtype, const Bytes& data);
FvSectionSpec RawSection(const Bytes& data);
// The file's name as a NUL-terminated UTF-16 string.
FvSectionSpec UserInterfaceSection(std::u16string_view name);

// A file. A raw or pad file holds rawData as it is; every other type holds its sections, each
// starting at a 4-byte boundary of the file.
struct FvFileSpec {
    EFI_GUID name;
    EFI_FV_FILETYPE type = EFI_FV_FILETYPE_FREEFORM;
    std::vector<FvSectionSpec> sections;
    Bytes rawData;
    // FFS_ATTRIB_CHECKSUM: a checksum over the data; without it the fixed checksum is stored.
    bool dataChecksum = true;
};

FvFileSpec RawFile(const EFI_GUID& name, const Bytes& data);

struct FvOptions {
    uint32_t blockSize = 0x1000;
    // Erase polarity 1: free space and padding read 0xFF and file states are stored inverted.
    bool erasePolarity = true;
    // When set, an extension header with this volume name is written into a pad file ahead of
    // the files.
    std::optional<EFI_GUID> volumeName;
};

// The volume, a whole number of blocks long, the files in the order given. Throws
// std::length_error when a section or a file does not fit a 24-bit size, and
// std::invalid_argument for a block size of 0.
Bytes BuildFirmwareVolume(const std::vector<FvFileSpec>& files, const FvOptions& options = {});

} // namespace tools
