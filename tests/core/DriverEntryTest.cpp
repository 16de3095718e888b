// The driver's load: its own file's sections found in any order, its strings registered, its
// setup data indexed, both interfaces published, and each failure exit as the driver promises.
#include "core/DriverEntry.h"

#include "boot/ValueCache.h"
#include "bootflow/ConsoleArrival.h"
#include "core/FreeformSection.h"
#include "core/Globals.h"
#include "efi/framework/FormBrowser.h"
#include "efi/platform/BootManagerProtocol.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/TextConsole.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/HostTest.h"
#include "tests/support/SetupDataBuilder.h"
#include "tools/lib/FirmwareVolumeWriter.h"

namespace {

constexpr EFI_GUID DRIVER_FILE = {
    0x5A1F0C2E, 0x3B7D, 0x4E21, {0x9C, 0x41, 0x6E, 0x2D, 0x0B, 0x88, 0x17, 0x40}};
constexpr EFI_GUID OTHER_SUBTYPE = {
    0x0D6E93A4, 0x71C2, 0x4F5B, {0xA2, 0x0E, 0x31, 0x9B, 0x44, 0x6C, 0x05, 0xD7}};

// A run of two languages; `cut` drops bytes from its end, `secondLength` overrides the second
// pack's length word.
tools::Bytes StringSection(uint16_t packageType, size_t cut = 0, uint32_t secondLength = 0) {
    tools::Bytes first = StringPack({u"eng", u"English", {u"", u"Boot manager"}});
    tools::Bytes package = StringRun({{u"eng", u"English", {u"", u"Boot manager"}},
                                      {u"fra", u"Francais", {u"", u"Gestionnaire"}}});
    PutUint16(package, 4, packageType);
    if (secondLength != 0) {
        PutUint32(package, first.size(), secondLength);
    }
    package.resize(package.size() - cut);
    tools::Bytes data(4, 0); // the length word, which the driver does not read
    data.insert(data.end(), package.begin(), package.end());
    return data;
}

struct DriverFile {
    bool withSetupData = true;
    bool corruptSetupData = false;
    uint16_t stringPackageType = EFI_HII_STRING;
    size_t stringsCut = 0;
    uint32_t secondPackLength = 0;
};

// The setup data comes last, after sections of another subtype, so that the search by subtype
// has to read and skip them.
tools::Bytes DriverVolume(const DriverFile& file) {
    tools::FvFileSpec driverFile{DRIVER_FILE, EFI_FV_FILETYPE_DRIVER, {}, {}, true};
    driverFile.sections.push_back(tools::FreeformSection(OTHER_SUBTYPE, {1, 2, 3}));
    driverFile.sections.push_back(tools::FreeformSection(
        DRIVER_STRINGS_SECTION_GUID,
        StringSection(file.stringPackageType, file.stringsCut, file.secondPackLength)));
    if (file.withSetupData) {
        std::vector<uint8_t> blob = SampleSetupData().Build();
        if (file.corruptSetupData) {
            PutUint32(blob, 44, 0x7FFFFFF0); // the page table lies past the end
        }
        driverFile.sections.push_back(tools::FreeformSection(SETUP_DATA_SECTION_GUID, blob));
    }
    return tools::BuildFirmwareVolume({driverFile});
}

class DriverEntryTest : public HostTest {
protected:
    // Ties the driver's loaded image to a file in a new volume but does not run the entry point. A
    // failed ASSERT here returns from this helper only, and the test body goes on.
    void Load(const DriverFile& file, bool withHii = true) {
        if (withHii) {
            firmware().framework().installHiiDatabase();
        }
        ASSERT_TRUE(firmware().framework().loadFromVolume(firmware().driverLoadedImage(),
                                                          DriverVolume(file), DRIVER_FILE));
        // Comes last, so the log then holds only what the entry point does.
        firmware().console().clearCalls();
    }

    EFI_STATUS RunEntry() {
        return DriverEntry(firmware().driverImageHandle(), firmware().systemTable());
    }

    static bool Published(const EFI_GUID& protocol) {
        VOID* interface = nullptr;
        // With no registration key, LocateProtocol finds the first instance on any handle; the
        // interface itself is not used.
        return !EFI_ERROR(BootServices->LocateProtocol(&protocol, nullptr, &interface));
    }
};

TEST_F(DriverEntryTest, LoadsFromItsOwnFile) {
    Load({});
    ASSERT_EQ(RunEntry(), EFI_SUCCESS);
    EXPECT_NE(DriverStringsHandle, 0);
    ASSERT_NE(SetupDataBlob, nullptr);
    EXPECT_NE(CurrentValues, nullptr);
    EXPECT_TRUE(Published(BOOT_MANAGER_PROTOCOL_GUID));
    EXPECT_TRUE(Published(EFI_FORM_BROWSER_PROTOCOL_GUID));
    // The host's text consoles are there before the driver loads; the first signal finds them.
    EXPECT_EQ(ConsoleArrivedBits, CONSOLE_BIT_TEXT_OUTPUT | CONSOLE_BIT_TEXT_INPUT);
    // A successful load makes no console calls, unlike the exit for missing setup data.
    EXPECT_TRUE(firmware().console().calls().empty());
}

TEST_F(DriverEntryTest, MissingSetupDataFailsAfterResettingTheConsole) {
    // The strings section is still in the file, so the failure belongs to the setup data alone.
    Load({.withSetupData = false});
    EXPECT_EQ(RunEntry(), EFI_NOT_FOUND);
    // The whole log is compared, so both the order and the absence of other calls count.
    EXPECT_EQ(firmware().console().callTexts(),
              (std::vector<std::string>{"Reset(FALSE)", "ClearScreen()", "EnableCursor(TRUE)"}));
    EXPECT_FALSE(Published(BOOT_MANAGER_PROTOCOL_GUID));
    EXPECT_FALSE(Published(EFI_FORM_BROWSER_PROTOCOL_GUID));
}

TEST_F(DriverEntryTest, StringSectionOfAnotherTypeLeavesNoStringsButLoads) {
    // The section is still found by its subtype, but its package claims to hold forms, so nothing
    // is registered and the handle stays 0.
    Load({.stringPackageType = EFI_HII_IFR});
    EXPECT_EQ(RunEntry(), EFI_SUCCESS);
    EXPECT_EQ(DriverStringsHandle, 0);
    EXPECT_TRUE(Published(BOOT_MANAGER_PROTOCOL_GUID));
}

// The HII database walks a run by its packs' lengths up to a zero-length header: a run that the
// section cuts short, or whose later pack runs past the section, is never handed to it.
class DriverEntryStringRunTest : public DriverEntryTest,
                                 public testing::WithParamInterface<DriverFile> {};

TEST_P(DriverEntryStringRunTest, ARunThatLeavesTheSectionRegistersNothing) {
    Load(GetParam());
    EXPECT_EQ(RunEntry(), EFI_SUCCESS);
    EXPECT_EQ(DriverStringsHandle, 0);
    EXPECT_TRUE(Published(BOOT_MANAGER_PROTOCOL_GUID));
}

INSTANTIATE_TEST_SUITE_P(Runs, DriverEntryStringRunTest,
                         testing::Values(DriverFile{.stringsCut = sizeof(EFI_HII_PACK_HEADER)},
                                         DriverFile{.stringsCut = 2},
                                         DriverFile{.secondPackLength = 0x10000},
                                         DriverFile{.secondPackLength = 3}));

TEST_F(DriverEntryTest, RefusedSetupDataLoadsWithoutSetupPages) {
    Load({.corruptSetupData = true});
    // Setup data that is present but refused does not fail the load, while absent setup data ends
    // it with EFI_NOT_FOUND.
    EXPECT_EQ(RunEntry(), EFI_SUCCESS);
    EXPECT_EQ(SetupDataBlob, nullptr);
    EXPECT_EQ(CurrentValues, nullptr);
    EXPECT_TRUE(Published(BOOT_MANAGER_PROTOCOL_GUID));
}

TEST_F(DriverEntryTest, WithoutHiiTheEntryStopsBeforeTouchingAnything) {
    Load({}, false);
    EXPECT_EQ(RunEntry(), EFI_NOT_FOUND);
    EXPECT_EQ(DriverStringsHandle, 0);
    EXPECT_FALSE(Published(BOOT_MANAGER_PROTOCOL_GUID));
    // Missing setup data gives the same status, so the empty log is what tells the exits apart:
    // this one comes before the console is reset.
    EXPECT_TRUE(firmware().console().calls().empty());
}

TEST_F(DriverEntryTest, ImageNotLoadedFromAVolumeFailsWithTheLookupStatus) {
    // Installed directly, because Load would also tie the image to a volume. With the database
    // present, the entry gets as far as looking up its own file.
    firmware().framework().installHiiDatabase();
    EXPECT_EQ(RunEntry(), EFI_INVALID_PARAMETER);
    EXPECT_FALSE(Published(BOOT_MANAGER_PROTOCOL_GUID));
}

} // namespace
