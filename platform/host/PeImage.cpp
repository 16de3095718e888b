/*
 * Turns the bytes of a PE32+ file into a checked layout, then uses that layout to build and
 * relocate the image in memory. ParsePeImage does the checking; CopyPeImage makes no checks of its
 * own and relies on the layout it gets. The calls must run in the order parse, copy, relocate,
 * because the relocation blocks are read from the copied image and not from the file. Offsets and
 * sizes are compared by subtraction or in 64 bits, so that large 32-bit fields cannot wrap around
 * a limit.
 */
#include "platform/host/PeImage.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Reads a record at any offset of a buffer; false when it does not lie wholly inside.
template <typename T> bool ReadAt(const uint8_t* data, size_t size, uint64_t offset, T* record) {
    // Testing the offset first keeps the subtraction from wrapping. The copy that follows also
    // copes with records at unaligned offsets.
    if (offset > size || size - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(record, data + offset, sizeof(T));
    return true;
}

// Never forms offset + length, which could overflow. A range ending exactly at the limit fits:
// offset 0x1000 and length 0x200 pass for a limit of 0x1200.
bool Fits(uint64_t offset, uint64_t length, uint64_t limit) {
    return offset <= limit && length <= limit - offset;
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The raw records as read, before their values are checked; sectionTable is a file offset.
struct Headers {
    IMAGE_FILE_HEADER file{};
    IMAGE_OPTIONAL_HEADER64 optional{};
    uint64_t sectionTable = 0;
};

// The optional header may be declared shorter than the record: only the fields before the data
// directories are required, and only NumberOfRvaAndSizes directory slots are present.
EFI_STATUS ReadOptionalHeader(const uint8_t* file, size_t size, uint64_t at, Headers* headers) {
    // The magic is read alone first, because a PE32 header has another layout and should be
    // reported as unsupported, not as malformed.
    uint16_t magic = 0;
    if (!ReadAt(file, size, at, &magic)) {
        return EFI_LOAD_ERROR;
    }
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        return EFI_UNSUPPORTED;
    }
    uint16_t declared = headers->file.SizeOfOptionalHeader;
    constexpr size_t fixedPart = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    if (magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC || declared < fixedPart ||
        !Fits(at, declared, size)) {
        return EFI_LOAD_ERROR;
    }
    // The declared size may also be larger than the record; the surplus is not copied, but it
    // still counts when the section table is located.
    std::memcpy(&headers->optional, file + at,
                std::min<size_t>(declared, sizeof(IMAGE_OPTIONAL_HEADER64)));
    uint32_t directories = headers->optional.NumberOfRvaAndSizes;
    // The slots claimed must lie inside the declared size. The fixed part is 112 bytes and a slot
    // 8, so a declared size of 160 has room for 6.
    if (directories > IMAGE_NUMBER_OF_DIRECTORY_ENTRIES ||
        fixedPart + directories * sizeof(IMAGE_DATA_DIRECTORY) > declared) {
        return EFI_LOAD_ERROR;
    }
    // The copy may have brought in bytes beyond the claimed slots. Clearing them makes an absent
    // relocation directory read as size 0.
    for (uint32_t slot = directories; slot < IMAGE_NUMBER_OF_DIRECTORY_ENTRIES; slot++) {
        headers->optional.DataDirectory[slot] = {};
    }
    // The section table follows the declared size, not the size of the structure.
    headers->sectionTable = at + declared;
    return EFI_SUCCESS;
}

EFI_STATUS ReadHeaders(const uint8_t* file, size_t size, Headers* headers) {
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(file, size, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
        return EFI_LOAD_ERROR;
    }
    uint32_t signature = 0;
    if (!ReadAt(file, size, dos.e_lfanew, &signature) || signature != IMAGE_NT_SIGNATURE) {
        return EFI_LOAD_ERROR;
    }
    uint64_t fileHeaderAt = uint64_t{dos.e_lfanew} + sizeof(signature);
    if (!ReadAt(file, size, fileHeaderAt, &headers->file)) {
        return EFI_LOAD_ERROR;
    }
    // Checked before the optional header, so a file for another machine gives EFI_UNSUPPORTED
    // whatever its optional header holds.
    if (headers->file.Machine != IMAGE_FILE_MACHINE_X64) {
        return EFI_UNSUPPORTED;
    }
    return ReadOptionalHeader(file, size, fileHeaderAt + sizeof(IMAGE_FILE_HEADER), headers);
}

EFI_STATUS CheckOptionalHeader(const IMAGE_OPTIONAL_HEADER64& optional, size_t fileSize) {
    // The EFI application, boot service driver and runtime driver subsystems have consecutive
    // values, so one range test covers them.
    if (optional.Subsystem < IMAGE_SUBSYSTEM_EFI_APPLICATION ||
        optional.Subsystem > IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER) {
        return EFI_UNSUPPORTED;
    }
    // A zero alignment fails here too, which CheckSection needs because it divides by
    // SectionAlignment.
    if (!IsPowerOfTwo(optional.SectionAlignment) || !IsPowerOfTwo(optional.FileAlignment) ||
        optional.SectionAlignment > PE_LARGEST_SECTION_ALIGNMENT) {
        return EFI_LOAD_ERROR;
    }
    // The headers are copied from the file to the start of the image, so their size must fit both.
    if (optional.SizeOfImage == 0 || optional.SizeOfImage > PE_LARGEST_IMAGE ||
        optional.SizeOfHeaders > optional.SizeOfImage || optional.SizeOfHeaders > fileSize) {
        return EFI_LOAD_ERROR;
    }
    const IMAGE_DATA_DIRECTORY& relocations =
        optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    // This bound lets WalkRelocations read the directory from the image without testing it again.
    // An absent directory, with address and size 0, passes.
    if (!Fits(relocations.VirtualAddress, relocations.Size, optional.SizeOfImage)) {
        return EFI_LOAD_ERROR;
    }
    return EFI_SUCCESS;
}

// A section must lie inside the image after the headers and after the section before it (PE
// sections ascend without overlapping), and its file bytes inside the file.
EFI_STATUS CheckSection(const IMAGE_SECTION_HEADER& header, const PeImageLayout& layout,
                        uint64_t lowestAddress, size_t fileSize, PeSection* section) {
    // File data is often padded, so the copy is cut to the image size: VirtualSize 0x1234 with
    // 0x1400 raw bytes copies 0x1234. With 0x200 raw bytes, only those are copied.
    uint32_t imageSize = header.VirtualSize != 0 ? header.VirtualSize : header.SizeOfRawData;
    *section = {header.VirtualAddress, imageSize, header.PointerToRawData,
                std::min(header.SizeOfRawData, imageSize), header.Characteristics};
    if (header.VirtualAddress % layout.sectionAlignment != 0 ||
        header.VirtualAddress < lowestAddress ||
        !Fits(header.VirtualAddress, imageSize, layout.imageSize)) {
        return EFI_LOAD_ERROR;
    }
    // A section without file bytes, such as uninitialized data, may carry any file offset.
    if (section->fileSize != 0 && !Fits(section->fileOffset, section->fileSize, fileSize)) {
        return EFI_LOAD_ERROR;
    }
    return EFI_SUCCESS;
}

EFI_STATUS ReadSections(const uint8_t* file, size_t size, const Headers& headers,
                        PeImageLayout* layout) {
    uint16_t count = headers.file.NumberOfSections;
    if (count == 0 || count > PE_MOST_SECTIONS ||
        !Fits(headers.sectionTable, uint64_t{count} * sizeof(IMAGE_SECTION_HEADER), size)) {
        return EFI_LOAD_ERROR;
    }
    // The first section must start at or after the headers; after that, the bound is the end of
    // the previous section. It is 64 bits wide so that this sum cannot wrap.
    uint64_t lowestAddress = layout->headersSize;
    for (uint16_t index = 0; index < count; index++) {
        IMAGE_SECTION_HEADER header{};
        // The result can be ignored because the whole table was found to lie inside the file
        // above.
        ReadAt(file, size, headers.sectionTable + index * sizeof(header), &header);
        PeSection section{};
        EFI_STATUS status = CheckSection(header, *layout, lowestAddress, size, &section);
        if (EFI_ERROR(status)) {
            return status;
        }
        lowestAddress = uint64_t{section.virtualAddress} + section.imageSize;
        layout->sections.push_back(section);
    }
    return EFI_SUCCESS;
}

// Subtracting after the lower-bound test avoids the overflow that address + size could give. The
// section's characteristics are not looked at.
bool EntryInSection(const PeImageLayout& layout) {
    return std::any_of(layout.sections.begin(), layout.sections.end(), [&](const PeSection& s) {
        return layout.entryPoint >= s.virtualAddress &&
               layout.entryPoint - s.virtualAddress < s.imageSize;
    });
}

// Must run before ReadSections, whose checks use the alignment, image size and header size stored
// here. Clearing the list lets a caller reuse a layout object.
void FillLayout(const Headers& headers, PeImageLayout* layout) {
    const IMAGE_OPTIONAL_HEADER64& optional = headers.optional;
    layout->subsystem = optional.Subsystem;
    layout->preferredBase = optional.ImageBase;
    layout->imageSize = optional.SizeOfImage;
    layout->headersSize = optional.SizeOfHeaders;
    layout->sectionAlignment = optional.SectionAlignment;
    layout->entryPoint = optional.AddressOfEntryPoint;
    layout->relocationsStripped = (headers.file.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) != 0;
    layout->relocationsAddress =
        optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress;
    layout->relocationsSize = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
    layout->sections.clear();
}

// Checks one block's entries; with `delta` set (apply) it also adds the delta to each target.
EFI_STATUS WalkBlock(uint8_t* image, const PeImageLayout& layout, uint64_t entriesAt,
                     const IMAGE_BASE_RELOCATION& block, const uint64_t* delta) {
    // SizeOfBlock includes the 8-byte block header: a size of 12 holds 2 entries. WalkRelocations
    // has already refused sizes below 8, which would wrap here.
    size_t count = (block.SizeOfBlock - sizeof(block)) / sizeof(uint16_t);
    for (size_t index = 0; index < count; index++) {
        uint16_t entry = 0;
        std::memcpy(&entry, image + entriesAt + index * sizeof(entry), sizeof(entry));
        // The top 4 bits are the type and the low 12 an offset from the block's address: 0xA123 in
        // a block at 0x2000 is type 10, target 0x2123.
        uint16_t type = entry >> 12;
        // These entries are padding that keeps blocks aligned, and they have no target.
        if (type == IMAGE_REL_BASED_ABSOLUTE) {
            continue;
        }
        uint64_t target = uint64_t{block.VirtualAddress} + (entry & 0x0FFF);
        if (type != IMAGE_REL_BASED_DIR64) {
            return EFI_UNSUPPORTED;
        }
        // All 8 bytes of the target must lie in the image, not just the first.
        if (!Fits(target, sizeof(uint64_t), layout.imageSize)) {
            return EFI_LOAD_ERROR;
        }
        if (delta != nullptr) {
            uint64_t value = 0;
            std::memcpy(&value, image + target, sizeof(value));
            value += *delta;
            std::memcpy(image + target, &value, sizeof(value));
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS WalkRelocations(uint8_t* image, const PeImageLayout& layout, const uint64_t* delta) {
    uint64_t at = layout.relocationsAddress;
    uint64_t end = at + layout.relocationsSize;
    while (at < end) {
        IMAGE_BASE_RELOCATION block{};
        if (end - at < sizeof(block)) {
            return EFI_LOAD_ERROR;
        }
        std::memcpy(&block, image + at, sizeof(block));
        // The lower limit also guarantees progress: a block size of 0 would keep the loop at the
        // same place for ever.
        if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock > end - at ||
            block.SizeOfBlock % sizeof(uint16_t) != 0) {
            return EFI_LOAD_ERROR;
        }
        EFI_STATUS status = WalkBlock(image, layout, at + sizeof(block), block, delta);
        if (EFI_ERROR(status)) {
            return status;
        }
        at += block.SizeOfBlock;
    }
    return EFI_SUCCESS;
}

} // namespace

// When the headers fail, layout is left untouched; a failure in the sections or the entry point
// leaves it partly or wholly filled, so use it only on success.
EFI_STATUS ParsePeImage(const uint8_t* file, size_t fileSize, PeImageLayout* layout) {
    Headers headers;
    EFI_STATUS status = ReadHeaders(file, fileSize, &headers);
    if (EFI_ERROR(status)) {
        return status;
    }
    status = CheckOptionalHeader(headers.optional, fileSize);
    if (EFI_ERROR(status)) {
        return status;
    }
    FillLayout(headers, layout);
    status = ReadSections(file, fileSize, headers, layout);
    if (EFI_ERROR(status)) {
        return status;
    }
    return EntryInSection(*layout) ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

// Gaps between sections and the tails beyond their file bytes are not written, which is why the
// buffer must arrive zeroed.
void CopyPeImage(const uint8_t* file, const PeImageLayout& layout, uint8_t* image) {
    std::memcpy(image, file, layout.headersSize);
    for (const PeSection& section : layout.sections) {
        std::memcpy(image + section.virtualAddress, file + section.fileOffset, section.fileSize);
    }
}

EFI_STATUS RelocatePeImage(uint8_t* image, const PeImageLayout& layout, uint64_t base) {
    if (layout.relocationsSize == 0) {
        // Without relocations the image runs only where it was linked to, unless the linker left
        // the directory out because there was nothing to fix.
        bool moved = base != layout.preferredBase;
        return moved && layout.relocationsStripped ? EFI_UNSUPPORTED : EFI_SUCCESS;
    }
    // The null delta makes this pass check without writing, so a malformed block late in the
    // directory is found before any pointer has been adjusted.
    EFI_STATUS status = WalkRelocations(image, layout, nullptr);
    if (EFI_ERROR(status)) {
        return status;
    }
    // Unsigned arithmetic also handles a base below the preferred one: the delta wraps, and adding
    // it wraps back. For a move from 0x180000000 to 0x180010000 the delta is 0x10000, and a stored
    // 0x180001000 becomes 0x180011000.
    uint64_t delta = base - layout.preferredBase;
    return WalkRelocations(image, layout, &delta);
}

} // namespace host
