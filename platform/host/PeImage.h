// Reading a PE32+ file (efi/PeImage.h) into the layout of its loaded image, and the base
// relocations that move it. The file comes from a disk or a caller's buffer, so every field that
// sizes or places something is checked against the file and the image before it is used.
#pragma once

#include "efi/PeImage.h"
#include "efi/Status.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Larger images are refused rather than mapped: no UEFI image comes near this.
constexpr uint32_t PE_LARGEST_IMAGE = 64u << 20;
// Section alignments above this would only waste address space; PE files use 4 KiB or less.
constexpr uint32_t PE_LARGEST_SECTION_ALIGNMENT = 64u << 10;
// The PE/COFF format's own limit on the section count.
constexpr uint16_t PE_MOST_SECTIONS = 96;

struct PeSection {
    uint32_t virtualAddress;
    // Bytes the section covers in the image: its VirtualSize, or its raw size when that is 0.
    uint32_t imageSize;
    uint32_t fileOffset;
    // Bytes copied from the file; the rest of imageSize stays zero.
    uint32_t fileSize;
    uint32_t characteristics;
};

struct PeImageLayout {
    uint16_t subsystem = 0;
    uint64_t preferredBase = 0;
    uint32_t imageSize = 0;
    uint32_t headersSize = 0;
    uint32_t sectionAlignment = 0;
    uint32_t entryPoint = 0;
    bool relocationsStripped = false;
    // The base-relocation directory; a size of 0 when the image has none.
    uint32_t relocationsAddress = 0;
    uint32_t relocationsSize = 0;
    std::vector<PeSection> sections;
};

// Checks the headers and the section table and fills `layout`. EFI_LOAD_ERROR for a file that is
// no well-formed PE32+ image; EFI_UNSUPPORTED for a well-formed one this machine does not run
// (another machine type, PE32, a subsystem other than an EFI application or driver).
[[nodiscard]] EFI_STATUS ParsePeImage(const uint8_t* file, size_t fileSize, PeImageLayout* layout);

// Copies the headers and every section's file bytes to `image`, which holds layout.imageSize
// zeroed bytes. The layout must come from ParsePeImage of the same file.
void CopyPeImage(const uint8_t* file, const PeImageLayout& layout, uint8_t* image);

// Applies the base relocations for a load at `base` to a copied image. Every block and entry is
// checked first against the directory and the image: EFI_LOAD_ERROR for a malformed one, and
// EFI_UNSUPPORTED for relocation types other than DIR64 and ABSOLUTE or for an image without
// relocations that is not at its preferred base. Nothing is changed unless all of them are good.
[[nodiscard]] EFI_STATUS RelocatePeImage(uint8_t* image, const PeImageLayout& layout,
                                         uint64_t base);

} // namespace host
