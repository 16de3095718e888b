/*
 * Turns status codes, byte runs and GUIDs into text for logs and reports. Status codes and
 * announcements are looked up in constant tables; a value without a name falls back to its number
 * or its GUID in registry form, so the reader can still identify it. The functions keep no state
 * and can be called in any order.
 */
#include "sim/LogNames.h"

#include "bootflow/BootFlow.h"
#include "bootflow/PasswordPrompt.h"
#include "bootflow/SetupEntry.h"
#include "efi/RuntimeServices.h"
#include "forms/SetupSave.h"

#include <cstdio>
#include <iterator>

namespace sim {

namespace {

// The announcement that the driver defines beside its own code.
constexpr EFI_GUID BOOT_SCREENS_UP = {
    0xF42F3752, 0x012E, 0x4812, {0x99, 0xE6, 0x49, 0xF9, 0x43, 0x04, 0x84, 0x54}};

struct Announcement {
    const EFI_GUID* guid;
    const char* name;
};

// A linear search takes the first match, so a GUID should appear only once.
constexpr Announcement ANNOUNCEMENTS[] = {
    {&SETUP_ENTERED_PROTOCOL_GUID, "setup entered"},
    {&BOOT_SCREENS_UP, "boot-time screens up"},
    {&UPDATE_REQUEST_PROTOCOL_GUID, "update request"},
    {&SETTINGS_SAVED_PROTOCOL_GUID, "settings saved"},
    {&BOOT_ORDER_CHANGED_PROTOCOL_GUID, "boot order changed"},
    {&PASSWORD_PROMPT_STARTED_GUID, "password prompt started"},
    {&PASSWORD_FULL_ACCESS_GIVEN_GUID, "password: full access given"},
    {&PASSWORD_USER_GIVEN_GUID, "password: user access given"},
    {&PASSWORD_ATTEMPTS_FAILED_GUID, "password attempts failed"},
    {&PASSWORD_PROMPT_ENDED_GUID, "password prompt ended"},
};

// Indexed by the status code without its error bit. The null entries at 0, 29 and 30 keep the
// later names in position: EFI_END_OF_FILE has to stay at 31.
constexpr const char* ERROR_NAMES[] = {
    nullptr,
    "EFI_LOAD_ERROR",
    "EFI_INVALID_PARAMETER",
    "EFI_UNSUPPORTED",
    "EFI_BAD_BUFFER_SIZE",
    "EFI_BUFFER_TOO_SMALL",
    "EFI_NOT_READY",
    "EFI_DEVICE_ERROR",
    "EFI_WRITE_PROTECTED",
    "EFI_OUT_OF_RESOURCES",
    "EFI_VOLUME_CORRUPTED",
    "EFI_VOLUME_FULL",
    "EFI_NO_MEDIA",
    "EFI_MEDIA_CHANGED",
    "EFI_NOT_FOUND",
    "EFI_ACCESS_DENIED",
    "EFI_NO_RESPONSE",
    "EFI_NO_MAPPING",
    "EFI_TIMEOUT",
    "EFI_NOT_STARTED",
    "EFI_ALREADY_STARTED",
    "EFI_ABORTED",
    "EFI_ICMP_ERROR",
    "EFI_TFTP_ERROR",
    "EFI_PROTOCOL_ERROR",
    "EFI_INCOMPATIBLE_VERSION",
    "EFI_SECURITY_VIOLATION",
    "EFI_CRC_ERROR",
    "EFI_END_OF_MEDIA",
    nullptr,
    nullptr,
    "EFI_END_OF_FILE",
    "EFI_INVALID_LANGUAGE",
    "EFI_COMPROMISED_DATA",
};

// Indexed by the whole code, as no error bit is set. StatusText does not test these entries for
// null, so a gap in the codes would need a check there.
constexpr const char* WARNING_NAMES[] = {
    "EFI_SUCCESS",
    "EFI_WARN_UNKNOWN_GLYPH",
    "EFI_WARN_DELETE_FAILURE",
    "EFI_WARN_WRITE_FAILURE",
    "EFI_WARN_BUFFER_TOO_SMALL",
};

} // namespace

std::string StatusText(EFI_STATUS status) {
    // An error code of 14 gives EFI_NOT_FOUND. The same 14 without the error bit lies past the
    // five warning names and comes out as "0xE".
    EFI_STATUS code = status & ~EFI_ERROR_BIT;
    bool error = (status & EFI_ERROR_BIT) != 0;
    if (error && code < std::size(ERROR_NAMES) && ERROR_NAMES[code] != nullptr) {
        return ERROR_NAMES[code];
    }
    if (!error && code < std::size(WARNING_NAMES)) {
        return WARNING_NAMES[code];
    }
    char text[24];
    // Prints the full status, error bit included. The longest result, "0x" and 16 digits, fits
    // with its terminator.
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(status));
    return text;
}

std::string HexText(const uint8_t* bytes, size_t size, size_t shown) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < size && i < shown; i++) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
    }
    // Counts what the loop left out; with `shown` at 0 the text is only that count. The default of
    // SIZE_MAX shows every byte.
    if (size > shown) {
        text += "...(+" + std::to_string(size - shown) + " bytes)";
    }
    return text;
}

std::string GuidText(const EFI_GUID& guid) {
    // The registry form has 36 characters, so 40 leaves room for the terminator. The first two
    // bytes of Data4 make a group of their own.
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string VariableGuidText(const EFI_GUID& guid) {
    return GuidEquals(guid, EFI_GLOBAL_VARIABLE) ? "global" : GuidText(guid);
}

std::string AnnouncementText(const EFI_GUID& protocol) {
    for (const Announcement& announcement : ANNOUNCEMENTS) {
        if (GuidEquals(*announcement.guid, protocol)) {
            return announcement.name;
        }
    }
    // A protocol that is not in the table is not an error: its GUID stands in for the name.
    return GuidText(protocol);
}

} // namespace sim
