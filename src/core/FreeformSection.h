// Sections of the driver's own firmware-volume file: freeform sections told apart by the subtype
// GUID their data starts with.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID SETUP_DATA_SECTION_GUID = {
    0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}};
inline constexpr EFI_GUID DRIVER_STRINGS_SECTION_GUID = {
    0x97E409E6, 0x4CC1, 0x11D9, {0x81, 0xF6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

// Offsets into a section's data as the firmware volume returns it.
constexpr UINTN SECTION_SUBTYPE_GUID_SIZE = 16;
constexpr UINTN DRIVER_STRINGS_PACKAGE_OFFSET = 20;

struct EFI_LOADED_IMAGE_PROTOCOL;

// The name GUID of the driver's own file: the GUID after the header of the firmware-volume
// file-path node its loaded image starts with; null when the path is too short to hold one.
const EFI_GUID* OwnFileGuid(const EFI_LOADED_IMAGE_PROTOCOL* loadedImage);

// Reads the first freeform section of the driver's own file whose data starts with subtypeGuid.
// On success the caller owns *buffer; size may be null.
[[nodiscard]] EFI_STATUS ReadOwnFreeformSection(EFI_HANDLE imageHandle, const EFI_GUID* subtypeGuid,
                                                VOID** buffer, UINTN* size);
