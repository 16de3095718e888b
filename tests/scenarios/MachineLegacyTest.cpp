// The machine's legacy BIOS built from bbs and bbs-entry lines: entries at their indexes with
// their handles, paths, descriptions and IDENTIFY data, boots that end, return or fail.
#include "sim/MachineLegacy.h"

#include "boot/LegacyDevices.h"
#include "core/Globals.h"
#include "platform/host/Firmware.h"
#include "sim/PathText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Parses a small machine text, builds sim::MachineLegacy from it on a host firmware, and checks
// the result through EFI_LEGACY_BIOS_PROTOCOL. SetUp runs that chain before each test and ends
// with GetBbsInfo, which fills in the table and drive pointers that Name and Description read.
// Boot calls the same protocol, and what came of the boot is read from log_ through Log.
constexpr const char* MACHINE = R"(
bbs harddisk "First"
bbs cdrom "Second" no-media
bbs-entry 1 harddisk description "Disk A" path pci(31,2)/sata(0) returns priority 0
bbs-entry 5 harddisk no-description identify "WDC WD5000AAKX" sata path pci(31,2)/sata(1)
bbs-entry 200 network description "PXE"
)";

class MachineLegacyTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetServiceGlobals(firmware_.driverImageHandle(), firmware_.systemTable());
        sim::MachineError error;
        std::optional<sim::MachineDescription> machine = sim::ParseMachine(MACHINE, &error);
        ASSERT_TRUE(machine.has_value()) << error.Format("machine");
        log_.Attach(firmware_);
        legacy_ = std::make_unique<sim::MachineLegacy>(firmware_, *machine, disks_, log_);
        VOID* interface = nullptr;
        ASSERT_EQ(firmware_.bootServices()->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr,
                                                           &interface),
                  EFI_SUCCESS);
        bios_ = static_cast<EFI_LEGACY_BIOS_PROTOCOL*>(interface);
        ASSERT_EQ(bios_->GetBbsInfo(bios_, &hddCount_, &hddInfo_, &bbsCount_, &table_),
                  EFI_SUCCESS);
    }

    std::u16string Name(UINTN index) {
        CHAR16 name[LEGACY_NAME_LENGTH];
        LegacyDeviceName(name, &table_[index], index, hddInfo_, hddCount_);
        return name;
    }

    // The description string at the entry's real-mode address, as the legacy BIOS serves it.
    std::string Description(UINTN index) {
        const BBS_TABLE& entry = table_[index];
        // A real-mode address is the segment times 16 plus the offset: 0x9000:0x0010 becomes
        // 0x90010, which no longer fits in 16 bits.
        UINT32 linear = UINT32{entry.DescStringSegment} * 16 + entry.DescStringOffset;
        UINTN available = 0;
        const CHAR8* text =
            StandInLegacyMemory(reinterpret_cast<LegacyBiosStandIn*>(bios_), linear, &available);
        if (linear == 0 || text == nullptr) {
            return "";
        }
        // The read is bounded by the bytes left in the memory block, so a string without a
        // terminator cannot run past its end.
        return std::string(reinterpret_cast<const char*>(text), strnlen(text, available));
    }

    EFI_STATUS Boot(uint16_t deviceType) {
        BBS_BBS_DEVICE_PATH path{};
        // The node's length is stored as two bytes, low byte first; the high byte can be 0 because
        // the structure is shorter than 256 bytes.
        path.Header = {BBS_DEVICE_PATH, BBS_BBS_DP, {sizeof(path), 0}};
        path.DeviceType = deviceType;
        return bios_->LegacyBoot(bios_, &path, 0, nullptr);
    }

    std::string Log() const {
        std::string text;
        for (const sim::BootLogEntry& entry : log_.entries()) {
            text += entry.text + "\n";
        }
        return text;
    }

    host::Firmware firmware_;
    sim::BootLog log_;
    std::vector<host::StorageDevice> disks_;
    // Built from the firmware, disks and log above, so it stays declared after them: members are
    // destroyed in reverse order, and this one has to go first.
    std::unique_ptr<sim::MachineLegacy> legacy_;
    EFI_LEGACY_BIOS_PROTOCOL* bios_ = nullptr;
    UINT16 hddCount_ = 0;
    HDD_INFO* hddInfo_ = nullptr;
    UINT16 bbsCount_ = 0;
    BBS_TABLE* table_ = nullptr;
};

TEST_F(MachineLegacyTest, EntriesTakeTheirIndexesAndTheDevicesTheLowestLeft) {
    struct Expected {
        UINTN index;
        uint16_t deviceType;
        uint16_t priority;
    };
    // The bbs-entry lines claim indexes 1, 5 and 200 first, and the bbs lines then fill the lowest
    // free ones in order: "First" gets 0, and "Second" gets 2 because 1 is taken. Only entry 1
    // names a priority, so the others stay unprioritized.
    const Expected EXPECTED[] = {{0, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY},
                                 {1, BBS_HARDDISK, 0},
                                 {2, BBS_CDROM, BBS_UNPRIORITIZED_ENTRY},
                                 {5, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY},
                                 {200, BBS_EMBED_NETWORK, BBS_UNPRIORITIZED_ENTRY}};
    for (const Expected& row : EXPECTED) {
        SCOPED_TRACE(row.index);
        // The table is packed: its fields are read into values before they are compared.
        EXPECT_EQ(static_cast<uint16_t>(table_[row.index].DeviceType), row.deviceType);
        EXPECT_EQ(static_cast<uint16_t>(table_[row.index].BootPriority), row.priority);
    }
    // Index 3 lies in the gap between used entries; it must be marked as ignored, so that a walk
    // over the table skips it.
    EXPECT_EQ(static_cast<uint16_t>(table_[3].BootPriority), BBS_IGNORE_ENTRY);
}

TEST_F(MachineLegacyTest, AnEntrysHandleCarriesItsPathAndItsNameComesFromTheEntry) {
    // The handle is split over two 32-bit fields, IBV1 with the low half and IBV2 with the high
    // half. Both are widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    EFI_HANDLE handle = reinterpret_cast<EFI_HANDLE>(
        static_cast<UINTN>(UINT64{table_[1].IBV1} | UINT64{table_[1].IBV2} << 32));
    VOID* path = nullptr;
    ASSERT_EQ(
        firmware_.bootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path),
        EFI_SUCCESS);
    std::string message;
    std::optional<std::vector<uint8_t>> expected =
        sim::ParseDevicePathText("pci(31,2)/sata(0)", &message);
    ASSERT_TRUE(expected.has_value()) << message;
    EXPECT_EQ(std::memcmp(path, expected->data(), expected->size()), 0);
    EXPECT_EQ(static_cast<uint32_t>(table_[200].IBV1 | table_[200].IBV2), 0u)
        << "an entry without a path has no handle";
    EXPECT_EQ(Description(200), "PXE");
    EXPECT_EQ(Description(0), "First");
    EXPECT_EQ(Description(5), "");
    // Without a description the IDENTIFY data names the drive, as a board's setup shows it.
    EXPECT_EQ(Name(5), u"SATA: WDC WD5000AAKX           ");
}

TEST_F(MachineLegacyTest, ABootThatReturnsComesBackAndAFailedOneIsLogged) {
    // Boot passes only a device type, so the entry is picked by priority: entry 1 has priority 0
    // and wins over "First" at index 0, which has none. Its "returns" word makes the boot come
    // back with success. The cdrom entry has no media and there is no floppy entry, yet both give
    // EFI_NOT_FOUND.
    EXPECT_EQ(Boot(BBS_HARDDISK), EFI_SUCCESS);
    EXPECT_EQ(Boot(BBS_CDROM), EFI_NOT_FOUND);
    EXPECT_EQ(Boot(BBS_FLOPPY), EFI_NOT_FOUND);
    // The whole log is compared, so an extra entry fails the test as well. A boot that returned is
    // logged under the entry's description, a failed one under its device type.
    EXPECT_EQ(Log(), "legacy boot of Disk A returned\n"
                     "legacy boot of cdrom failed EFI_NOT_FOUND\n"
                     "legacy boot of floppy failed EFI_NOT_FOUND\n");
}

} // namespace
