// Framework Compatibility Support Module 0.97, "Legacy BIOS Protocol": boots BBS (BIOS boot)
// devices and keeps the BBS table of them, with the IDE information behind it.
#pragma once

#include "efi/DevicePath.h"
#include "efi/Status.h"

// Declares the tables and calls by which EFI code runs 16-bit BIOS services and boots devices the
// BIOS way. GetBbsInfo hands out two arrays, the IDE channels and the bootable devices; a caller
// can reorder the devices through BootPriority and then start one with LegacyBoot. Int86 and
// FarCall86 carry processor registers in and out through one union with three views. The device
// tables are packed to exact byte offsets, while the register records and the function table rely
// on natural alignment.
inline constexpr EFI_GUID EFI_LEGACY_BIOS_PROTOCOL_GUID = {
    0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}};

// BootPriority values: 0 boots first, higher numbers later; these four are special.
constexpr UINT16 BBS_DO_NOT_BOOT_FROM = 0xFFFC;
constexpr UINT16 BBS_LOWEST_PRIORITY = 0xFFFD;
constexpr UINT16 BBS_UNPRIORITIZED_ENTRY = 0xFFFE;
// The special values are the four highest, so ordinary priorities run from 0 to 0xFFFB. A plain
// search for the smallest number puts the special ones last but does not leave them out; code that
// picks a device has to test for them.
constexpr UINT16 BBS_IGNORE_ENTRY = 0xFFFF;

// DeviceType values.
constexpr UINT16 BBS_FLOPPY = 0x01;
// These are numbers to compare, not bits to combine: BBS_CDROM is 0x03, which is also BBS_FLOPPY |
// BBS_HARDDISK.
constexpr UINT16 BBS_HARDDISK = 0x02;
constexpr UINT16 BBS_CDROM = 0x03;
constexpr UINT16 BBS_PCMCIA = 0x04;
constexpr UINT16 BBS_USB = 0x05;
constexpr UINT16 BBS_EMBED_NETWORK = 0x06;
constexpr UINT16 BBS_BEV_DEVICE = 0x80;
constexpr UINT16 BBS_UNKNOWN = 0xFF;

// BBS_STATUS_FLAGS.MediaPresent values.
constexpr UINT16 BBS_MEDIA_NOT_PRESENT = 0;
constexpr UINT16 BBS_MEDIA_PRESENT = 1;
constexpr UINT16 BBS_MEDIA_MAYBE_PRESENT = 2;

#pragma pack(push, 1)

// Bit-fields fill from the lowest bit on this platform, so OldPosition is bits 0 to 3, Enabled bit
// 8, Failed bit 9 and MediaPresent bits 10 and 11. An enabled entry with BBS_MEDIA_PRESENT and all
// else zero reads 0x0100 + 0x0400 = 0x0500.
struct BBS_STATUS_FLAGS {
    UINT16 OldPosition : 4;
    UINT16 Reserved1 : 4;
    UINT16 Enabled : 1;
    UINT16 Failed : 1;
    UINT16 MediaPresent : 2;
    UINT16 Reserved2 : 4;
};
static_assert(sizeof(BBS_STATUS_FLAGS) == 2);

// One bootable device. Strings and handlers are real-mode far pointers (segment x 16 + offset);
// IBV1 and IBV2 are the implementer's, and this system keeps the device's EFI handle in them.
struct BBS_TABLE {
    // Packing leaves no gap after this field, so Bus is at byte 2 and entries repeat every 69
    // bytes: entry 3 starts at byte 207. Most entries are therefore unaligned in memory.
    UINT16 BootPriority;
    UINT32 Bus;
    UINT32 Device;
    UINT32 Function;
    UINT8 Class;
    UINT8 SubClass;
    // In each far pointer the offset comes before the segment, the order x86 uses in memory.
    // Segment 0xF000 with offset 0x1234 means address 0xF0000 + 0x1234 = 0xF1234.
    UINT16 MfgStringOffset;
    UINT16 MfgStringSegment;
    UINT16 DeviceType;
    BBS_STATUS_FLAGS StatusFlags;
    UINT16 BootHandlerOffset;
    UINT16 BootHandlerSegment;
    UINT16 DescStringOffset;
    UINT16 DescStringSegment;
    UINT32 InitPerReserved;
    UINT32 AdditionalIrq13Handler;
    UINT32 AdditionalIrq18Handler;
    UINT32 AdditionalIrq19Handler;
    UINT32 AdditionalIrq40Handler;
    UINT8 AssignedDriveNumber;
    UINT32 AdditionalIrq41Handler;
    UINT32 AdditionalIrq46Handler;
    // A 64-bit handle needs both 32-bit fields, so copy or clear IBV1 and IBV2 together; one half
    // alone identifies nothing.
    UINT32 IBV1;
    UINT32 IBV2;
};
static_assert(sizeof(BBS_TABLE) == 69);
static_assert(offsetof(BBS_TABLE, Bus) == 2);
static_assert(offsetof(BBS_TABLE, Class) == 14);
static_assert(offsetof(BBS_TABLE, MfgStringOffset) == 16);
static_assert(offsetof(BBS_TABLE, DeviceType) == 20);
static_assert(offsetof(BBS_TABLE, StatusFlags) == 22);
static_assert(offsetof(BBS_TABLE, DescStringOffset) == 28);
static_assert(offsetof(BBS_TABLE, DescStringSegment) == 30);
static_assert(offsetof(BBS_TABLE, AssignedDriveNumber) == 52);
static_assert(offsetof(BBS_TABLE, IBV1) == 61);
static_assert(offsetof(BBS_TABLE, IBV2) == 65);

// The 256 words of an ATA or ATAPI IDENTIFY (PACKET) DEVICE answer.
struct ATAPI_IDENTIFY {
    // ATA text fields put the first character of each pair in the high byte of the word. The
    // letters "AB" are the word 0x4142, which lies in little-endian memory as "BA", so swap the
    // bytes of each word before showing a model or serial number.
    UINT16 Raw[256];
};
static_assert(sizeof(ATAPI_IDENTIFY) == 512);

// HDD_INFO.Status bits.
constexpr UINT16 HDD_PRIMARY = 0x01;
// Status combines a channel bit with a bit for each device on it. A primary channel with an IDE
// disk as master and an ATAPI CD-ROM as slave is 0x01 + 0x20 + 0x08 = 0x29. The values are not
// listed in numeric order: 0x10 belongs to the master and 0x80 to the slave.
constexpr UINT16 HDD_SECONDARY = 0x02;
constexpr UINT16 HDD_MASTER_ATAPI_CDROM = 0x04;
constexpr UINT16 HDD_SLAVE_ATAPI_CDROM = 0x08;
constexpr UINT16 HDD_MASTER_IDE = 0x20;
constexpr UINT16 HDD_SLAVE_IDE = 0x40;
constexpr UINT16 HDD_MASTER_ATAPI_ZIPDISK = 0x10;
constexpr UINT16 HDD_SLAVE_ATAPI_ZIPDISK = 0x80;

// One IDE channel: IdentifyDrive[0] is the master device's IDENTIFY data, [1] the slave's.
struct HDD_INFO {
    UINT16 Status;
    UINT32 Bus;
    UINT32 Device;
    UINT32 Function;
    UINT16 CommandBaseAddress;
    UINT16 ControlBaseAddress;
    UINT16 BusMasterAddress;
    UINT8 HddIrq;
    // Starts at the odd offset 21, right after HddIrq, and the slave's block at 21 + 512 = 533.
    // The words are thus unaligned when the table itself is aligned.
    ATAPI_IDENTIFY IdentifyDrive[2];
};
static_assert(sizeof(HDD_INFO) == 1045);
static_assert(offsetof(HDD_INFO, HddIrq) == 20);
static_assert(offsetof(HDD_INFO, IdentifyDrive) == 21);
static_assert(offsetof(HDD_INFO, IdentifyDrive) + sizeof(ATAPI_IDENTIFY) == 533);

// What BootUnconventionalDevice is asked to do.
struct UDC_ATTRIBUTES {
    // The flags take the lowest bits in order, so a request with only ExecuteHddDiagnosticsFlag
    // set is the byte 0x04. The structure is passed by value to BootUnconventionalDevice.
    UINT8 DirectoryServiceValidity : 1;
    UINT8 RabcaUsedFlag : 1;
    UINT8 ExecuteHddDiagnosticsFlag : 1;
    UINT8 Reserved : 5;
};
static_assert(sizeof(UDC_ATTRIBUTES) == 1);

#pragma pack(pop)

// The 32-bit x86 registers handed to and returned from real-mode code, seen as 32-, 16- or
// 8-bit registers.
struct EFI_DWORD_REGS {
    // Seven 32-bit registers fill bytes 0 to 27 and six 16-bit segment registers bytes 28 to 39,
    // so EBP falls on a 4-byte boundary without padding even though packing is off here.
    UINT32 EAX;
    UINT32 EBX;
    UINT32 ECX;
    UINT32 EDX;
    UINT32 ESI;
    UINT32 EDI;
    UINT32 EFlags;
    UINT16 ES;
    UINT16 CS;
    UINT16 SS;
    UINT16 DS;
    UINT16 FS;
    UINT16 GS;
    UINT32 EBP;
    UINT32 ESP;
};
static_assert(sizeof(EFI_DWORD_REGS) == 48);
static_assert(offsetof(EFI_DWORD_REGS, ES) == 28);
static_assert(offsetof(EFI_DWORD_REGS, EBP) == 40);

struct EFI_WORD_REGS {
    UINT16 AX;
    // The Reserved words are the upper halves of the 32-bit registers and keep this view in step
    // with EFI_DWORD_REGS. The segment registers have no such partner, as they are 16 bits wide in
    // both views.
    UINT16 ReservedAX;
    UINT16 BX;
    UINT16 ReservedBX;
    UINT16 CX;
    UINT16 ReservedCX;
    UINT16 DX;
    UINT16 ReservedDX;
    UINT16 SI;
    UINT16 ReservedSI;
    UINT16 DI;
    UINT16 ReservedDI;
    UINT16 Flags;
    UINT16 ReservedFlags;
    UINT16 ES;
    UINT16 CS;
    UINT16 SS;
    UINT16 DS;
    UINT16 FS;
    UINT16 GS;
    UINT16 BP;
    UINT16 ReservedBP;
    UINT16 SP;
    UINT16 ReservedSP;
};
static_assert(sizeof(EFI_WORD_REGS) == 48);

// Covers only the first 16 bytes of the union, the four registers that can be split into byte
// halves.
struct EFI_BYTE_REGS {
    UINT8 AL;
    UINT8 AH;
    UINT16 ReservedAX;
    UINT8 BL;
    UINT8 BH;
    UINT16 ReservedBX;
    UINT8 CL;
    UINT8 CH;
    UINT16 ReservedCX;
    UINT8 DL;
    UINT8 DH;
    UINT16 ReservedDX;
};
static_assert(sizeof(EFI_BYTE_REGS) == 16);

// All views share the same storage: E.EAX = 0x12345678 shows as X.AX = 0x5678, H.AH = 0x56 and
// H.AL = 0x78. Setting H.AH changes just that byte, so clear the whole set before filling in a few
// registers, or the rest goes to the BIOS with stale values.
union EFI_IA32_REGISTER_SET {
    EFI_DWORD_REGS E;
    EFI_WORD_REGS X;
    EFI_BYTE_REGS H;
};
static_assert(sizeof(EFI_IA32_REGISTER_SET) == 48);

struct EFI_LEGACY_BIOS_PROTOCOL;

// Int86 and FarCall86 return true when the carry flag came back set.
typedef BOOLEAN(EFIAPI* EFI_LEGACY_BIOS_INT86)(EFI_LEGACY_BIOS_PROTOCOL* This, UINT8 BiosInt,
                                               EFI_IA32_REGISTER_SET* Regs);
// The result is a BOOLEAN, not an EFI_STATUS: true would pass an EFI_ERROR test as success,
// because that test looks at the top bit.
typedef BOOLEAN(EFIAPI* EFI_LEGACY_BIOS_FARCALL86)(EFI_LEGACY_BIOS_PROTOCOL* This, UINT16 Segment,
                                                   UINT16 Offset, EFI_IA32_REGISTER_SET* Regs,
                                                   VOID* Stack, UINTN StackSize);
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_CHECK_ROM)(EFI_LEGACY_BIOS_PROTOCOL* This,
                                                      EFI_HANDLE PciHandle, VOID** RomImage,
                                                      UINTN* RomSize, UINTN* Flags);
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_INSTALL_ROM)(EFI_LEGACY_BIOS_PROTOCOL* This,
                                                        EFI_HANDLE PciHandle, VOID** RomImage,
                                                        UINTN* Flags, UINT8* DiskStart,
                                                        UINT8* DiskEnd, VOID** RomShadowAddress,
                                                        UINT32* ShadowedRomSize);
// Boots the highest-priority device of BootOption's device type; returns only on failure.
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_BOOT)(EFI_LEGACY_BIOS_PROTOCOL* This,
                                                 BBS_BBS_DEVICE_PATH* BootOption,
                                                 UINT32 LoadOptionsSize, VOID* LoadOptions);
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_UPDATE_KEYBOARD_LED_STATUS)(
    EFI_LEGACY_BIOS_PROTOCOL* This, UINT8 Leds);
// The tables stay the protocol's; the caller may change BootPriority in place.
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_GET_BBS_INFO)(EFI_LEGACY_BIOS_PROTOCOL* This,
                                                         UINT16* HddCount, HDD_INFO** HddInfo,
                                                         UINT16* BbsCount, BBS_TABLE** BbsTable);
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_SHADOW_ALL_LEGACY_OPROMS)(
    EFI_LEGACY_BIOS_PROTOCOL* This);
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_PREPARE_TO_BOOT_EFI)(EFI_LEGACY_BIOS_PROTOCOL* This,
                                                                UINT16* BbsCount,
                                                                BBS_TABLE** BbsTable);
// The address comes back through LegacyMemoryAddress and can then be given to CopyLegacyRegion as
// its destination.
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_GET_LEGACY_REGION)(EFI_LEGACY_BIOS_PROTOCOL* This,
                                                              UINTN LegacyMemorySize, UINTN Region,
                                                              UINTN Alignment,
                                                              VOID** LegacyMemoryAddress);
// The destination comes before the source, and both are VOID*, so the compiler will not notice if
// they are swapped.
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_COPY_LEGACY_REGION)(EFI_LEGACY_BIOS_PROTOCOL* This,
                                                               UINTN LegacyMemorySize,
                                                               VOID* LegacyMemoryAddress,
                                                               VOID* LegacyMemorySourceAddress);
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_BOOT_UNCONVENTIONAL_DEVICE)(
    EFI_LEGACY_BIOS_PROTOCOL* This, UDC_ATTRIBUTES Attributes, UINTN BbsEntry, VOID* BeerData,
    VOID* ServiceAreaData);

// Callers find a service by its position, so members must keep this order. With 8-byte pointers
// LegacyBoot, the fifth, is at 4 x 8 = 32 and GetBbsInfo at 6 x 8 = 48. The asserts fix those two
// and the total of 12 pointers; swaps among the other slots would still compile.
struct EFI_LEGACY_BIOS_PROTOCOL {
    EFI_LEGACY_BIOS_INT86 Int86;
    EFI_LEGACY_BIOS_FARCALL86 FarCall86;
    EFI_LEGACY_BIOS_CHECK_ROM CheckPciRom;
    EFI_LEGACY_BIOS_INSTALL_ROM InstallPciRom;
    EFI_LEGACY_BIOS_BOOT LegacyBoot;
    EFI_LEGACY_BIOS_UPDATE_KEYBOARD_LED_STATUS UpdateKeyboardLedStatus;
    EFI_LEGACY_BIOS_GET_BBS_INFO GetBbsInfo;
    EFI_LEGACY_BIOS_SHADOW_ALL_LEGACY_OPROMS ShadowAllLegacyOproms;
    EFI_LEGACY_BIOS_PREPARE_TO_BOOT_EFI PrepareToBootEfi;
    EFI_LEGACY_BIOS_GET_LEGACY_REGION GetLegacyRegion;
    EFI_LEGACY_BIOS_COPY_LEGACY_REGION CopyLegacyRegion;
    EFI_LEGACY_BIOS_BOOT_UNCONVENTIONAL_DEVICE BootUnconventionalDevice;
};
static_assert(sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 96);
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, LegacyBoot) == 32);
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetBbsInfo) == 48);
