// Framework Firmware Volume 0.9, "Firmware Volume Protocol": reads files and their sections out of
// a firmware volume by file name GUID.
#pragma once

#include "efi/PiFirmwareVolume.h"
#include "efi/Status.h"

inline constexpr EFI_GUID EFI_FIRMWARE_VOLUME_PROTOCOL_GUID = {
    0x389F751F, 0x1838, 0x4388, {0x83, 0x90, 0xCD, 0x81, 0x54, 0xBD, 0x27, 0xF8}};

typedef UINT64 EFI_FV_ATTRIBUTES;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;

// Volume attributes of this protocol (not the EFI_FVB2 bits of the volume header).
constexpr EFI_FV_ATTRIBUTES EFI_FV_READ_DISABLE_CAP = 0x0000000000000001ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_READ_ENABLE_CAP = 0x0000000000000002ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_READ_STATUS = 0x0000000000000004ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_WRITE_DISABLE_CAP = 0x0000000000000008ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_WRITE_ENABLE_CAP = 0x0000000000000010ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_WRITE_STATUS = 0x0000000000000020ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_LOCK_CAP = 0x0000000000000040ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_LOCK_STATUS = 0x0000000000000080ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_WRITE_POLICY_RELIABLE = 0x0000000000000100ULL;
constexpr EFI_FV_ATTRIBUTES EFI_FV_ALIGNMENT_CAP = 0x0000000000008000ULL;

// The low five bits of a file's attributes are the log2 of its data alignment.
constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_ALIGNMENT = 0x0000001F;

enum EFI_FV_WRITE_POLICY : UINT32 { EFI_FV_UNRELIABLE_WRITE, EFI_FV_RELIABLE_WRITE };

struct EFI_FV_WRITE_FILE_DATA {
    EFI_GUID* NameGuid;
    EFI_FV_FILETYPE Type;
    EFI_FV_FILE_ATTRIBUTES FileAttributes;
    VOID* Buffer;
    UINT32 BufferSize;
};
static_assert(sizeof(EFI_FV_WRITE_FILE_DATA) == 32);
static_assert(offsetof(EFI_FV_WRITE_FILE_DATA, FileAttributes) == 12);
static_assert(offsetof(EFI_FV_WRITE_FILE_DATA, Buffer) == 16);

struct EFI_FIRMWARE_VOLUME_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_FV_GET_ATTRIBUTES)(EFI_FIRMWARE_VOLUME_PROTOCOL* This,
                                                  EFI_FV_ATTRIBUTES* Attributes);
typedef EFI_STATUS(EFIAPI* EFI_FV_SET_ATTRIBUTES)(EFI_FIRMWARE_VOLUME_PROTOCOL* This,
                                                  EFI_FV_ATTRIBUTES* Attributes);
// A null Buffer asks only for the size, type and attributes; a null *Buffer has the volume
// allocate pool memory that the caller frees.
typedef EFI_STATUS(EFIAPI* EFI_FV_READ_FILE)(EFI_FIRMWARE_VOLUME_PROTOCOL* This,
                                             const EFI_GUID* NameGuid, VOID** Buffer,
                                             UINTN* BufferSize, EFI_FV_FILETYPE* FoundType,
                                             EFI_FV_FILE_ATTRIBUTES* FileAttributes,
                                             UINT32* AuthenticationStatus);
// The SectionInstance-th section of SectionType (counted from 0) in the file; *Buffer as above.
typedef EFI_STATUS(EFIAPI* EFI_FV_READ_SECTION)(EFI_FIRMWARE_VOLUME_PROTOCOL* This,
                                                const EFI_GUID* NameGuid,
                                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                                VOID** Buffer, UINTN* BufferSize,
                                                UINT32* AuthenticationStatus);
typedef EFI_STATUS(EFIAPI* EFI_FV_WRITE_FILE)(EFI_FIRMWARE_VOLUME_PROTOCOL* This,
                                              UINT32 NumberOfFiles, EFI_FV_WRITE_POLICY WritePolicy,
                                              EFI_FV_WRITE_FILE_DATA* FileData);
// Key is KeySize bytes the caller keeps between calls, all zero to start the walk. *FileType
// selects a type, or every type with EFI_FV_FILETYPE_ALL, and is set to the type found.
typedef EFI_STATUS(EFIAPI* EFI_FV_GET_NEXT_FILE)(EFI_FIRMWARE_VOLUME_PROTOCOL* This, VOID* Key,
                                                 EFI_FV_FILETYPE* FileType, EFI_GUID* NameGuid,
                                                 EFI_FV_FILE_ATTRIBUTES* Attributes, UINTN* Size);

struct EFI_FIRMWARE_VOLUME_PROTOCOL {
    EFI_FV_GET_ATTRIBUTES GetVolumeAttributes;
    EFI_FV_SET_ATTRIBUTES SetVolumeAttributes;
    EFI_FV_READ_FILE ReadFile;
    EFI_FV_READ_SECTION ReadSection;
    EFI_FV_WRITE_FILE WriteFile;
    EFI_FV_GET_NEXT_FILE GetNextFile;
    UINT32 KeySize;
    EFI_HANDLE ParentHandle;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_PROTOCOL) == 64);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_PROTOCOL, ReadSection) == 24);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_PROTOCOL, GetNextFile) == 40);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_PROTOCOL, KeySize) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_PROTOCOL, ParentHandle) == 56);
