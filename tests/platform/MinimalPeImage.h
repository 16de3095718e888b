// The smallest PE32+ file the loader takes, built field by field: an EFI application with one
// code section holding a 64-bit pointer and one relocation section with a single DIR64 fixup
// for it. Tests and the fuzz target change its bytes to reach each check.
#pragma once

#include "efi/PeImage.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace minimal_pe {

constexpr uint32_t PE_OFFSET = 0x40;
constexpr uint32_t OPTIONAL_OFFSET = PE_OFFSET + 4 + sizeof(IMAGE_FILE_HEADER);
constexpr uint32_t SECTIONS_OFFSET = OPTIONAL_OFFSET + sizeof(IMAGE_OPTIONAL_HEADER64);
constexpr uint32_t TEXT_FILE_OFFSET = 0x200;
constexpr uint32_t RELOC_FILE_OFFSET = 0x400;
constexpr uint32_t FILE_SIZE = 0x600;
constexpr uint32_t TEXT_RVA = 0x1000;
constexpr uint32_t RELOC_RVA = 0x2000;
constexpr uint32_t IMAGE_SIZE = 0x3000;
constexpr uint64_t PREFERRED_BASE = 0x140000000ull;
// The pointer at the start of the code section, which the one fixup moves.
constexpr uint64_t POINTER_VALUE = PREFERRED_BASE + TEXT_RVA + 8;
constexpr uint32_t RELOC_BLOCK_SIZE = sizeof(IMAGE_BASE_RELOCATION) + 2 * sizeof(uint16_t);

template <typename T> void Put(std::vector<uint8_t>& file, size_t offset, const T& record) {
    std::memcpy(file.data() + offset, &record, sizeof(T));
}

inline IMAGE_OPTIONAL_HEADER64 OptionalHeader() {
    IMAGE_OPTIONAL_HEADER64 optional{};
    optional.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    optional.AddressOfEntryPoint = TEXT_RVA;
    optional.ImageBase = PREFERRED_BASE;
    optional.SectionAlignment = 0x1000;
    optional.FileAlignment = 0x200;
    optional.SizeOfImage = IMAGE_SIZE;
    optional.SizeOfHeaders = TEXT_FILE_OFFSET;
    optional.Subsystem = IMAGE_SUBSYSTEM_EFI_APPLICATION;
    optional.NumberOfRvaAndSizes = IMAGE_NUMBER_OF_DIRECTORY_ENTRIES;
    optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {RELOC_RVA, RELOC_BLOCK_SIZE};
    return optional;
}

inline IMAGE_SECTION_HEADER Section(const char* name, uint32_t rva, uint32_t size,
                                    uint32_t fileOffset, uint32_t characteristics) {
    IMAGE_SECTION_HEADER section{};
    std::memcpy(section.Name, name, std::strlen(name));
    section.VirtualSize = size;
    section.VirtualAddress = rva;
    section.SizeOfRawData = 0x200;
    section.PointerToRawData = fileOffset;
    section.Characteristics = characteristics;
    return section;
}

inline std::vector<uint8_t> Build() {
    std::vector<uint8_t> file(FILE_SIZE, 0);
    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = PE_OFFSET;
    Put(file, 0, dos);
    Put(file, PE_OFFSET, IMAGE_NT_SIGNATURE);
    IMAGE_FILE_HEADER header{
        IMAGE_FILE_MACHINE_X64,     2, 0, 0, 0, sizeof(IMAGE_OPTIONAL_HEADER64),
        IMAGE_FILE_EXECUTABLE_IMAGE};
    Put(file, PE_OFFSET + 4, header);
    Put(file, OPTIONAL_OFFSET, OptionalHeader());
    Put(file, SECTIONS_OFFSET,
        Section(".text", TEXT_RVA, 0x10, TEXT_FILE_OFFSET,
                IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ));
    Put(file, SECTIONS_OFFSET + sizeof(IMAGE_SECTION_HEADER),
        Section(".reloc", RELOC_RVA, RELOC_BLOCK_SIZE, RELOC_FILE_OFFSET,
                IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ));
    Put(file, TEXT_FILE_OFFSET, POINTER_VALUE);
    Put(file, RELOC_FILE_OFFSET, IMAGE_BASE_RELOCATION{TEXT_RVA, RELOC_BLOCK_SIZE});
    // One DIR64 fixup at offset 0 of the page, then the ABSOLUTE entry that pads the block.
    Put(file, RELOC_FILE_OFFSET + sizeof(IMAGE_BASE_RELOCATION),
        static_cast<uint16_t>(IMAGE_REL_BASED_DIR64 << 12));
    return file;
}

} // namespace minimal_pe
