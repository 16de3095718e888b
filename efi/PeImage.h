// The PE/COFF image format in its PE32+ form, which UEFI 2.x (section 2.1.1 "UEFI Images") uses
// for every image: the DOS stub header, the PE file and optional headers, section headers and
// base relocations. All records are packed so that they can be read at any offset of a file.
#pragma once

#include "efi/Base.h"

constexpr UINT16 IMAGE_DOS_SIGNATURE = 0x5A4D;    // "MZ"
constexpr UINT32 IMAGE_NT_SIGNATURE = 0x00004550; // "PE\0\0"
constexpr UINT16 IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x010B;
constexpr UINT16 IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x020B;

constexpr UINT16 IMAGE_FILE_MACHINE_I386 = 0x014C;
constexpr UINT16 IMAGE_FILE_MACHINE_X64 = 0x8664;
constexpr UINT16 IMAGE_FILE_MACHINE_ARM64 = 0xAA64;

constexpr UINT16 IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
constexpr UINT16 IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11;
constexpr UINT16 IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER = 12;
constexpr UINT16 IMAGE_SUBSYSTEM_EFI_ROM = 13;

// File header characteristics.
constexpr UINT16 IMAGE_FILE_RELOCS_STRIPPED = 0x0001;
constexpr UINT16 IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr UINT16 IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020;
constexpr UINT16 IMAGE_FILE_DLL = 0x2000;

// Section characteristics.
constexpr UINT32 IMAGE_SCN_CNT_CODE = 0x00000020;
constexpr UINT32 IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
constexpr UINT32 IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x00000080;
constexpr UINT32 IMAGE_SCN_MEM_DISCARDABLE = 0x02000000;
constexpr UINT32 IMAGE_SCN_MEM_EXECUTE = 0x20000000;
constexpr UINT32 IMAGE_SCN_MEM_READ = 0x40000000;
constexpr UINT32 IMAGE_SCN_MEM_WRITE = 0x80000000;

// Data directory slots.
constexpr UINTN IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
constexpr UINTN IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
constexpr UINTN IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
constexpr UINTN IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3;
constexpr UINTN IMAGE_DIRECTORY_ENTRY_SECURITY = 4;
constexpr UINTN IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
constexpr UINTN IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
constexpr UINTN IMAGE_NUMBER_OF_DIRECTORY_ENTRIES = 16;

// Base relocation entry types, in the top four bits of each 16-bit entry.
constexpr UINT16 IMAGE_REL_BASED_ABSOLUTE = 0;
constexpr UINT16 IMAGE_REL_BASED_HIGH = 1;
constexpr UINT16 IMAGE_REL_BASED_LOW = 2;
constexpr UINT16 IMAGE_REL_BASED_HIGHLOW = 3;
constexpr UINT16 IMAGE_REL_BASED_HIGHADJ = 4;
constexpr UINT16 IMAGE_REL_BASED_DIR64 = 10;

#pragma pack(push, 1)

// e_lfanew is the file offset of the PE signature.
struct IMAGE_DOS_HEADER {
    UINT16 e_magic;
    UINT16 e_cblp;
    UINT16 e_cp;
    UINT16 e_crlc;
    UINT16 e_cparhdr;
    UINT16 e_minalloc;
    UINT16 e_maxalloc;
    UINT16 e_ss;
    UINT16 e_sp;
    UINT16 e_csum;
    UINT16 e_ip;
    UINT16 e_cs;
    UINT16 e_lfarlc;
    UINT16 e_ovno;
    UINT16 e_res[4];
    UINT16 e_oemid;
    UINT16 e_oeminfo;
    UINT16 e_res2[10];
    UINT32 e_lfanew;
};
static_assert(sizeof(IMAGE_DOS_HEADER) == 64);
static_assert(offsetof(IMAGE_DOS_HEADER, e_lfanew) == 60);

struct IMAGE_FILE_HEADER {
    UINT16 Machine;
    UINT16 NumberOfSections;
    UINT32 TimeDateStamp;
    UINT32 PointerToSymbolTable;
    UINT32 NumberOfSymbols;
    UINT16 SizeOfOptionalHeader;
    UINT16 Characteristics;
};
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);
static_assert(offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16);

struct IMAGE_DATA_DIRECTORY {
    UINT32 VirtualAddress;
    UINT32 Size;
};
static_assert(sizeof(IMAGE_DATA_DIRECTORY) == 8);

// NumberOfRvaAndSizes says how many DataDirectory slots are present; the rest are not there.
struct IMAGE_OPTIONAL_HEADER64 {
    UINT16 Magic;
    UINT8 MajorLinkerVersion;
    UINT8 MinorLinkerVersion;
    UINT32 SizeOfCode;
    UINT32 SizeOfInitializedData;
    UINT32 SizeOfUninitializedData;
    UINT32 AddressOfEntryPoint;
    UINT32 BaseOfCode;
    UINT64 ImageBase;
    UINT32 SectionAlignment;
    UINT32 FileAlignment;
    UINT16 MajorOperatingSystemVersion;
    UINT16 MinorOperatingSystemVersion;
    UINT16 MajorImageVersion;
    UINT16 MinorImageVersion;
    UINT16 MajorSubsystemVersion;
    UINT16 MinorSubsystemVersion;
    UINT32 Reserved1;
    UINT32 SizeOfImage;
    UINT32 SizeOfHeaders;
    UINT32 CheckSum;
    UINT16 Subsystem;
    UINT16 DllCharacteristics;
    UINT64 SizeOfStackReserve;
    UINT64 SizeOfStackCommit;
    UINT64 SizeOfHeapReserve;
    UINT64 SizeOfHeapCommit;
    UINT32 LoaderFlags;
    UINT32 NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBER_OF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint) == 16);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase) == 24);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SectionAlignment) == 32);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage) == 56);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders) == 60);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem) == 68);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 108);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 112);

// The section table follows the optional header, SizeOfOptionalHeader bytes after its start.
struct IMAGE_NT_HEADERS64 {
    UINT32 Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER64 OptionalHeader;
};
static_assert(sizeof(IMAGE_NT_HEADERS64) == 264);
static_assert(offsetof(IMAGE_NT_HEADERS64, FileHeader) == 4);
static_assert(offsetof(IMAGE_NT_HEADERS64, OptionalHeader) == 24);

constexpr UINTN IMAGE_SIZEOF_SHORT_NAME = 8;

struct IMAGE_SECTION_HEADER {
    UINT8 Name[IMAGE_SIZEOF_SHORT_NAME];
    UINT32 VirtualSize;
    UINT32 VirtualAddress;
    UINT32 SizeOfRawData;
    UINT32 PointerToRawData;
    UINT32 PointerToRelocations;
    UINT32 PointerToLinenumbers;
    UINT16 NumberOfRelocations;
    UINT16 NumberOfLinenumbers;
    UINT32 Characteristics;
};
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);
static_assert(offsetof(IMAGE_SECTION_HEADER, VirtualAddress) == 12);
static_assert(offsetof(IMAGE_SECTION_HEADER, PointerToRawData) == 20);
static_assert(offsetof(IMAGE_SECTION_HEADER, Characteristics) == 36);

// One block per 4 KiB page: SizeOfBlock counts this header and the 16-bit entries after it, each
// a type (top four bits) and an offset into the page (low twelve bits).
struct IMAGE_BASE_RELOCATION {
    UINT32 VirtualAddress;
    UINT32 SizeOfBlock;
};
static_assert(sizeof(IMAGE_BASE_RELOCATION) == 8);

#pragma pack(pop)
