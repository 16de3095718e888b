// The machine's platform from its description lines: the hand-off blocks in their order with
// their markers, the OEM badging protocol with pictures or none, and the platform component's
// calls at their virtual times.
#include "sim/MachinePlatform.h"

#include "core/Globals.h"
#include "efi/Hob.h"
#include "efi/framework/OemBadging.h"
#include "platform/host/ConfigurationTables.h"
#include "platform/host/Firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Member order matters here: members are destroyed in reverse, so the platform goes before the
// log, the description and the firmware it was constructed with.
class MachinePlatformTest : public ::testing::Test {
protected:
    // Returns void because the fatal ASSERT macros need it. Such a failure leaves only this
    // method, not the test that called it, and platform_ then stays null.
    void Build(const std::string& text) {
        SetServiceGlobals(firmware_.driverImageHandle(), firmware_.systemTable());
        sim::MachineError error;
        std::optional<sim::MachineDescription> machine = sim::ParseMachine(text, &error);
        ASSERT_TRUE(machine.has_value()) << error.Format("machine");
        machine_ = std::move(*machine);
        // Picture names in the description are relative to this folder, so it has to be set before
        // the pictures are loaded.
        machine_.folder = ::testing::TempDir();
        std::string message;
        ASSERT_TRUE(sim::LoadMachinePictures(machine_, &message)) << message;
        // The log is attached before the platform exists, so the platform is handed a log that
        // already follows this firmware.
        log_.Attach(firmware_);
        platform_ = std::make_unique<sim::MachinePlatform>(firmware_, machine_, log_);
    }

    // The HOB types from the list's start up to its first end HOB, and the GUID HOBs' names.
    std::vector<uint16_t> HobTypes(std::vector<EFI_GUID>* names) {
        const EFI_SYSTEM_TABLE* table = firmware_.systemTable();
        const uint8_t* hob = nullptr;
        // The list is found through the system table's configuration entries. If no entry carries
        // the HOB list GUID, hob stays null, the walk below is skipped and the result is empty.
        for (UINTN i = 0; i < table->NumberOfTableEntries; i++) {
            if (GuidEquals(table->ConfigurationTable[i].VendorGuid, EFI_HOB_LIST_GUID)) {
                hob = static_cast<const uint8_t*>(table->ConfigurationTable[i].VendorTable);
            }
        }
        std::vector<uint16_t> types;
        // The cap of 64 blocks ends the walk even when no end marker turns up, so a broken list
        // gives a failed comparison instead of an endless loop.
        for (int count = 0; hob != nullptr && count < 64; count++) {
            EFI_HOB_GENERIC_HEADER header;
            // Copied out instead of cast, so the walk doesn't depend on the alignment of the
            // block's address.
            std::memcpy(&header, hob, sizeof(header));
            types.push_back(header.HobType);
            if (header.HobType == EFI_HOB_TYPE_GUID_EXTENSION) {
                EFI_GUID name;
                // In a GUID extension block the name directly follows the generic header, with the
                // data after it.
                std::memcpy(&name, hob + sizeof(header), sizeof(name));
                names->push_back(name);
            }
            // The type was pushed before this test, so the end marker itself is the last element
            // returned.
            if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
                break;
            }
            // HobLength covers the header as well as the body, so adding it to the block's start
            // lands on the next header.
            hob += header.HobLength;
        }
        return types;
    }

    EFI_OEM_BADGING_PROTOCOL* Badging() {
        VOID* interface = nullptr;
        return EFI_ERROR(firmware_.bootServices()->LocateProtocol(&EFI_OEM_BADGING_PROTOCOL_GUID,
                                                                  nullptr, &interface))
                   ? nullptr
                   : static_cast<EFI_OEM_BADGING_PROTOCOL*>(interface);
    }

    host::Firmware firmware_;
    sim::MachineDescription machine_;
    sim::BootLog log_;
    std::unique_ptr<sim::MachinePlatform> platform_;
};

// The same GUID as in the hob guid line below. The first three groups are integers, while the last
// two are bytes in written order: 1234-123456789ABC becomes 12 34 12 34 56 78 9A BC.
constexpr EFI_GUID CUSTOM = {
    0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};

// The hand-off block comes first although no line asks for it, and manufacturing-mode shows up as
// a second GUID block after the custom one. The "hob other 2 16" line follows "hob end", so type 2
// must not appear before the first end marker.
TEST_F(MachinePlatformTest, TheHobListFollowsTheLinesInTheirOrder) {
    Build("boot-mode 5\n"
          "hob other 3 48\n"
          "hob guid 12345678-1234-1234-1234-123456789ABC u32:7\n"
          "hob manufacturing-mode \"Other\"\n"
          "hob end\n"
          "hob other 2 16\n");
    std::vector<EFI_GUID> names;
    EXPECT_EQ(HobTypes(&names),
              (std::vector<uint16_t>{EFI_HOB_TYPE_HANDOFF, 3, EFI_HOB_TYPE_GUID_EXTENSION,
                                     EFI_HOB_TYPE_GUID_EXTENSION, EFI_HOB_TYPE_END_OF_HOB_LIST}));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(GuidEquals(names[0], CUSTOM));
}

TEST_F(MachinePlatformTest, BadgingServesItsPicturesOrNone) {
    // The process id keeps test processes that share the temporary folder from using each other's
    // picture.
    std::string name = "badge-" + std::to_string(getpid()) + ".bin";
    std::string file = ::testing::TempDir() + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Build reads it.
    std::ofstream(file, std::ios::binary) << "BADGE";
    Build("badging badge " + name + " bmp right-bottom 16 8\n");
    EFI_OEM_BADGING_PROTOCOL* badging = Badging();
    ASSERT_NE(badging, nullptr);
    UINT32 instance = 0;
    UINT32 type = BADGING_TYPE_BADGE;
    EFI_BADGING_FORMAT format = EfiBadgingFormatUnknown;
    UINT8* data = nullptr;
    UINTN size = 0;
    // The attribute and both offsets start with values other than the expected ones, so the checks
    // below pass only if GetImage wrote them.
    EFI_BADGING_DISPLAY_ATTRIBUTE attribute = EfiBadgingDisplayAttributeCenter;
    UINTN x = 0;
    UINTN y = 0;
    ASSERT_EQ(
        badging->GetImage(badging, &instance, &type, &format, &data, &size, &attribute, &x, &y),
        EFI_SUCCESS);
    // The string is built from the returned size, since the five bytes in the file have no
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "BADGE");
    EXPECT_EQ(attribute, EfiBadgingDisplayAttributeRightBottom);
    EXPECT_EQ(x, 16u);
    EXPECT_EQ(y, 8u);
    // The picture comes back in a pool buffer that the caller releases, here before the same
    // pointer variable is passed again.
    firmware_.bootServices()->FreePool(data);
    type = BADGING_TYPE_LOGO;
    // Passed by address, so the first call may have changed it; the search for a logo has to start
    // from zero again. Only a badge was described, hence EFI_NOT_FOUND.
    instance = 0;
    EXPECT_EQ(
        badging->GetImage(badging, &instance, &type, &format, &data, &size, &attribute, &x, &y),
        EFI_NOT_FOUND);
    std::filesystem::remove(file);
}

TEST(MachinePlatformLinesTest, BadgingWithoutPicturesOrNotAtAll) {
    for (const char* text : {"", "badging none\n"}) {
        SCOPED_TRACE(text);
        host::Firmware firmware;
        SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
        sim::MachineError error;
        std::optional<sim::MachineDescription> machine = sim::ParseMachine(text, &error);
        ASSERT_TRUE(machine.has_value());
        sim::BootLog log;
        sim::MachinePlatform platform(firmware, *machine, log);
        VOID* interface = nullptr;
        // The expected result comes from the text itself: *text is zero only for the empty string.
        // So no badging line means no protocol, while "badging none" installs one that has no
        // pictures.
        EXPECT_EQ(firmware.bootServices()->LocateProtocol(&EFI_OEM_BADGING_PROTOCOL_GUID, nullptr,
                                                          &interface) == EFI_SUCCESS,
                  *text != 0);
    }
}

TEST(MachinePlatformLinesTest, AMissingPictureIsNamed) {
    sim::MachineError error;
    std::optional<sim::MachineDescription> machine =
        sim::ParseMachine("badging logo nowhere/logo.jpg jpeg\n", &error);
    // Parsing succeeds because the picture file is not opened until LoadMachinePictures, which
    // joins the folder and the name with a slash for its message.
    ASSERT_TRUE(machine.has_value()) << error.message;
    machine->folder = "/nonexistent";
    std::string message;
    EXPECT_FALSE(sim::LoadMachinePictures(*machine, &message));
    EXPECT_NE(message.find("/nonexistent/nowhere/logo.jpg cannot be read"), std::string::npos)
        << message;
}

TEST_F(MachinePlatformTest, TimedCallsComeAtTheirTimes) {
    Build("at 500ms variable Mark EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 bs u8:9 ascii:\"a\\\"b\"\n"
          "at 1s print \"hello\"\n");
    // The clock counts in 100 ns units, so 10000 make a millisecond. This stops at 400 ms, before
    // the first call is due; the next steps reach 600 ms and 1100 ms, just past the calls at 500
    // ms and 1 s.
    firmware_.advanceClock(400 * 10000);
    EXPECT_TRUE(log_.entries().empty());
    firmware_.advanceClock(200 * 10000);
    ASSERT_EQ(log_.entries().size(), 2u);
    // One timed variable call leaves two entries, the write and then its status. The data is the
    // parts joined: 09 from u8:9, then 61 22 62 for a"b once the escape is resolved, four bytes
    // with no terminator.
    EXPECT_EQ(log_.entries()[0].text,
              "write Mark EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 bs size 4 09612262");
    EXPECT_EQ(log_.entries()[1].text, "platform SetVariable Mark: EFI_SUCCESS");
    // Without the boot manager's interface there is nothing to call.
    firmware_.advanceClock(500 * 10000);
    ASSERT_EQ(log_.entries().size(), 3u);
    EXPECT_EQ(log_.entries()[2].text, "platform PrintBootMessage \"hello\": EFI_NOT_FOUND");
}

} // namespace
