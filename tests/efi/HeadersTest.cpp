// Every definition header compiles in the host build, together in one translation unit, and the
// GUIDs that other firmware components must agree on are the published ones.
#include "efi/Base.h"
#include "efi/BlockIo.h"
#include "efi/BootServices.h"
#include "efi/DevicePath.h"
#include "efi/DiskIo.h"
#include "efi/GraphicsOutput.h"
#include "efi/Guid.h"
#include "efi/Hob.h"
#include "efi/LoadOption.h"
#include "efi/LoadedImage.h"
#include "efi/PeImage.h"
#include "efi/PiFirmwareVolume.h"
#include "efi/RuntimeServices.h"
#include "efi/SimpleFileSystem.h"
#include "efi/SimpleTextInput.h"
#include "efi/SimpleTextOutput.h"
#include "efi/Status.h"
#include "efi/SystemTable.h"
#include "efi/TableHeader.h"
#include "efi/UnicodeCollation.h"
#include "efi/framework/ConsoleControl.h"
#include "efi/framework/DataHub.h"
#include "efi/framework/FirmwareVolume.h"
#include "efi/framework/FormBrowser.h"
#include "efi/framework/FormCallback.h"
#include "efi/framework/Hii.h"
#include "efi/framework/Ifr.h"
#include "efi/framework/LegacyBios.h"
#include "efi/framework/OemBadging.h"
#include "efi/framework/StatusCode.h"
#include "efi/platform/BootManagerProtocol.h"
#include "efi/platform/JpegDecoder.h"
#include "efi/platform/Print.h"
#include "efi/platform/WarningLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The registry form: Data1-Data2-Data3-Data4[0..1]-Data4[2..7], upper-case hex.
std::string GuidText(const EFI_GUID& guid) {
    // The 36 visible characters are 32 hex digits and 4 hyphens, and the last of the 37 bytes
    // holds the NUL. A longer format would be cut short by snprintf instead of overrunning the
    // array, and the comparison would then fail.
    char text[37];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// One row of a GUID table. The name only labels a failure, while the text is what GuidText must
// return for the GUID.
struct GuidCase {
    const char* name;
    // A reference, so the row reads the header's own constant and not a copy made for the test.
    const EFI_GUID& guid;
    const char* text;
};

// Comparing text checks the value of every field digit by digit, and a mismatch prints two
// readable GUIDs. It says nothing of how the bytes lie in memory, which
// GuidBytesAreLaidOutMixedEndian checks for one of them.
TEST(HeadersTest, ProtocolGuidsAreThePublishedOnes) {
    const GuidCase cases[] = {
        {"Framework firmware volume", EFI_FIRMWARE_VOLUME_PROTOCOL_GUID,
         "389F751F-1838-4388-8390-CD8154BD27F8"},
        {"Framework form browser", EFI_FORM_BROWSER_PROTOCOL_GUID,
         "E5A1333E-E1B4-4D55-CEEB-35C3EF133443"},
        {"Framework form callback", EFI_FORM_CALLBACK_PROTOCOL_GUID,
         "F3E4543D-CF35-6CEF-35C4-4FE6344DFC54"},
        {"console control", EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
         "F42F7782-012E-4C12-9956-49F94304F721"},
        {"OEM badging", EFI_OEM_BADGING_PROTOCOL_GUID, "170E13C0-BF1B-4218-871D-2ABDC6F887BC"},
        {"data hub", EFI_DATA_HUB_PROTOCOL_GUID, "AE80D021-618E-11D4-BCD7-0080C73C8881"},
        {"legacy BIOS", EFI_LEGACY_BIOS_PROTOCOL_GUID, "DB9A1E3D-45CB-4ABB-853B-E5387FDB2E2D"},
        {"status code", EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID,
         "D2B2B828-0826-48A7-B3DF-983C006024F0"},
        {"Framework HII", EFI_HII_PROTOCOL_GUID, "EA816D2C-CEE5-4F02-99B5-D3905CBBD077"},
        {"warning log", WARNING_LOG_PROTOCOL_GUID, "DAED21EC-43DC-4318-B371-F6806D8E62F9"},
        {"JPEG decoder", JPEG_DECODER_PROTOCOL_GUID, "A9396A81-6231-4DD7-BD9B-2E6BF7EC73C2"},
        {"print", EFI_PRINT_PROTOCOL_GUID, "DF2D868E-32FC-4CF0-8E6B-FFD95D1343D0"},
        {"boot manager", BOOT_MANAGER_PROTOCOL_GUID, "8A91B1E1-56C7-4ADC-ABEB-1C2CA1729EFF"},
        {"graphics output", EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
         "9042A9DE-23DC-4A38-96FB-7ADED080516A"},
        {"block I/O", EFI_BLOCK_IO_PROTOCOL_GUID, "964E5B21-6459-11D2-8E39-00A0C969723B"},
        {"disk I/O", EFI_DISK_IO_PROTOCOL_GUID, "CE345171-BA0B-11D2-8E4F-00A0C969723B"},
        {"simple file system", EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
         "964E5B22-6459-11D2-8E39-00A0C969723B"},
        {"file info", EFI_FILE_INFO_ID, "09576E92-6D3F-11D2-8E39-00A0C969723B"},
    };
    for (const GuidCase& test : cases) {
        // Every row fails on the same line of code, so the trace is what tells which GUID was
        // wrong.
        SCOPED_TRACE(test.name);
        // The std::string on the left makes this compare characters; two plain char pointers would
        // compare addresses.
        EXPECT_EQ(GuidText(test.guid), test.text);
    }
}

// The same check for GUIDs that mark data instead of naming a protocol. A wrong digit in one still
// compiles, so it takes the comparison with the expected text to show it.
TEST(HeadersTest, DataGuidsAreThePublishedOnes) {
    const GuidCase cases[] = {
        {"HOB list", EFI_HOB_LIST_GUID, "7739F24C-93D7-11D4-9A3A-0090273FC14D"},
        {"FFS2 file system", EFI_FIRMWARE_FILE_SYSTEM2_GUID,
         "8C8CE578-8A3D-4F1C-9935-896185C32DD3"},
        {"status-code data record", EFI_DATA_HUB_STATUS_CODE_RECORD_GUID,
         "D083E94C-6560-42E4-B6D4-2DF75ADF6A2A"},
    };
    for (const GuidCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(GuidText(test.guid), test.text);
    }
}

// In memory the first three fields are little-endian and Data4 keeps its order: the bytes other
// firmware compares when it looks a protocol up.
TEST(HeadersTest, GuidBytesAreLaidOutMixedEndian) {
    // Data1 389F751F is stored as 1F 75 9F 38, Data2 1838 as 38 18 and Data3 4388 as 88 43. The
    // last eight bytes stand in the order of the text, from 83 90 to 27 F8.
    const uint8_t expected[16] = {0x1F, 0x75, 0x9F, 0x38, 0x38, 0x18, 0x88, 0x43,
                                  0x83, 0x90, 0xCD, 0x81, 0x54, 0xBD, 0x27, 0xF8};
    // The comparison runs over 16 bytes from the start of the structure, so padding between the
    // fields or a field of the wrong width would fail it too.
    EXPECT_EQ(std::memcmp(&EFI_FIRMWARE_VOLUME_PROTOCOL_GUID, expected, sizeof(expected)), 0);
}

} // namespace
