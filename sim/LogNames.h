// How the boot log and the reports name what they show: status codes by their UEFI names, GUIDs
// in registry form ("global" for the UEFI global-variable GUID), and the driver's announcements
// by what they announce.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// "EFI_NOT_FOUND", or the value in hex for a code without a name here.
std::string StatusText(EFI_STATUS status);

// The bytes in lower-case hex; beyond the first `shown`, only their number: "0a0b...(+30 bytes)".
std::string HexText(const uint8_t* bytes, size_t size, size_t shown = SIZE_MAX);

// "8BE4DF61-93CA-11D2-AA0D-00E098032B8C".
std::string GuidText(const EFI_GUID& guid);

// A variable's GUID as the machine description writes it: "global" or the registry form.
std::string VariableGuidText(const EFI_GUID& guid);

// "setup entered", "settings saved" and the like for a protocol the driver installs with a null
// interface to announce an event; the GUID otherwise.
std::string AnnouncementText(const EFI_GUID& protocol);

} // namespace sim
