// The demo board's main setup variable "Setup" (vendor GUID EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9,
// variable number 0): 420 bytes, packed, little-endian.
//
// Every form set of the board declares this same layout as its `SETUP` structure (the VFR
// language has no include), and tests/boards/DemoBoardTest.cpp checks each of them against this
// header. The boot manager reads several bytes by fixed offset, so those fields must never move:
// the static_asserts below pin each of them. Bytes named Reserved are free for later options.
#pragma once

#include "efi/Base.h"

#include <stddef.h>

#pragma pack(push, 1)

struct DemoSetup {
    // Boot time-out in seconds, read at offset 0 before the boot attempt: 0 boots at once,
    // 0xFFFF waits for a key.
    UINT16 BootTimeout;
    // Num Lock state handed to the keyboard driver (1 = on).
    UINT8 NumLock;
    // Scratch storage of the date and time questions; the clock itself is the real value.
    UINT16 Year;
    UINT8 Month;
    UINT8 Day;
    UINT8 Hour;
    UINT8 Minute;
    UINT8 Second;
    // Processor virtualisation support (1 = on).
    UINT8 Virtualization;
    // SATA controller mode: 0 IDE, 1 AHCI, 2 RAID; a change takes effect after a reset.
    UINT8 SataMode;
    // Target temperature of the processor fan in degrees Celsius.
    UINT16 FanTargetTemperature;
    // Fan profile: 0 quiet, 1 balanced, 2 performance; the platform's form callback hears of
    // every change at once.
    UINT8 FanProfile;
    UINT8 Reserved15[4];
    // User password: 20 UTF-16 units, stored encoded, all zero when none is set.
    CHAR16 UserPassword[20];
    // Full-access (administrator) password, same form.
    CHAR16 AdminPassword[20];
    // Asset tag text, up to 20 characters.
    CHAR16 AssetTag[20];
    // Display adapter order: byte values 1 onboard, 2 PCI Express, 3 PCI.
    UINT8 VideoOrder[3];
    // Onboard network controller (1 = on); a change takes effect after a reset.
    UINT8 OnboardLan;
    UINT8 Reserved143[62];
    // Setup prompt over the logo and the POST-code display: 1 shows them, 0 hides both.
    UINT8 ShowSetupPrompt;
    // State the board returns to after a power failure: 0 off, 1 on, 2 last state.
    UINT8 AfterPowerFailure;
    // Wake on LAN from soft-off (1 = on).
    UINT8 WakeOnLan;
    UINT8 Reserved208[43];
    // Boot-time warnings screen: 1 shows the logged warnings before booting.
    UINT8 ShowBootWarnings;
    // Chassis intrusion detection (1 = on).
    UINT8 ChassisIntrusionDetection;
    UINT8 Reserved253[64];
    // Security chip state (1 = on). Loading defaults keeps this byte, so that it never turns the
    // chip off behind the owner's back.
    UINT8 SecurityChip;
    // What a holder of the user password may do: 0 nothing (setup stays closed), 1 view only,
    // 2 limited, 3 everything the hot keys offer.
    UINT8 UserAccessLevel;
    UINT8 Reserved319[13];
    // Legacy boot priorities: 0 by device class (the four orders below), else by table position.
    UINT8 BootPriorityMode;
    UINT8 Reserved333;
    // Device-class order, first to last: 1 hard disk, 2 CD-ROM, 3 network, 4 floppy.
    UINT8 ClassOrder[4];
    UINT8 Reserved338[5];
    // Hard-disk order: each byte the 1-based ordinal of a hard disk among the BBS hard disks.
    UINT8 HardDiskOrder[8];
    UINT8 Reserved351;
    // CD-ROM order, ordinals among the BBS CD-ROM drives.
    UINT8 CdromOrder[4];
    UINT8 Reserved356;
    // Floppy order, ordinals among the BBS floppy drives.
    UINT8 FloppyOrder[4];
    UINT8 Reserved361;
    // Position order: each byte the 1-based ordinal of a BBS entry, for priorities by position.
    UINT8 PositionOrder[16];
    UINT8 Reserved378[18];
    // 1: try the UEFI boot options before the legacy boot; 0 also keeps the boot-order list to
    // its legacy-group lines.
    UINT8 UefiBootFirst;
    UINT8 Reserved397[23];
};

#pragma pack(pop)

static_assert(sizeof(DemoSetup) == 420);
static_assert(offsetof(DemoSetup, BootTimeout) == 0);
static_assert(offsetof(DemoSetup, UserPassword) == 19);
static_assert(offsetof(DemoSetup, AdminPassword) == 59);
static_assert(offsetof(DemoSetup, ShowSetupPrompt) == 205);
static_assert(offsetof(DemoSetup, ShowBootWarnings) == 251);
static_assert(offsetof(DemoSetup, SecurityChip) == 317);
static_assert(offsetof(DemoSetup, UserAccessLevel) == 318);
static_assert(offsetof(DemoSetup, BootPriorityMode) == 332);
static_assert(offsetof(DemoSetup, ClassOrder) == 334);
static_assert(offsetof(DemoSetup, HardDiskOrder) == 343);
static_assert(offsetof(DemoSetup, CdromOrder) == 352);
static_assert(offsetof(DemoSetup, FloppyOrder) == 357);
static_assert(offsetof(DemoSetup, PositionOrder) == 362);
static_assert(offsetof(DemoSetup, UefiBootFirst) == 396);
