// The driver's only road to firmware variables: one variable by name and vendor GUID, served by
// the driver whose form set owns the GUID when there is one and by the firmware's store
// otherwise; and the variables of the setup data's variable table, by number.
#pragma once

#include "forms/SetupData.h"

// Vendor of the board's own variables: "Setup" and its defaults, the jumper and intrusion states,
// the published access level, the logo's text positions.
inline constexpr EFI_GUID SETUP_VARIABLE_GUID = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// Private flags of a variable's attribute word, never handed to the firmware.
constexpr UINT32 VARIABLE_SKIP_WRITE = 0x100;
constexpr UINT32 VARIABLE_SKIP_READ = 0x200;
constexpr UINT32 VARIABLE_PRIVATE_FLAGS = VARIABLE_SKIP_WRITE | VARIABLE_SKIP_READ;

// A new buffer the caller owns with *size set to its byte count, or null (size 0). A given
// attribute word keeps its private flags and takes the attributes the read reported.
UINT8* ReadVariable(const CHAR16* name, const EFI_GUID* vendorGuid, UINT32* attributes,
                    UINTN* size);

EFI_STATUS WriteVariable(const CHAR16* name, const EFI_GUID* vendorGuid, UINT32 attributes,
                         const void* data, UINTN size);

// Record `number` of the current variable table, or null when the number is out of range.
VariableRecord* GetVariableRecord(UINTN number);

// ReadVariable of the record's variable; the read rewrites the record's attribute word.
UINT8* ReadTableVariable(UINTN number, UINTN* size);

// WriteVariable of the record's variable with its attribute word; on success the cached value
// is reloaded from what the store now holds.
EFI_STATUS WriteTableVariable(UINTN number, const void* data, UINTN size);
