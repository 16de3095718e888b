// The legacy BIOS stand-in: its live BBS table, the legacy boot of the first device of a class,
// and the real-mode view of its description table.
#include "platform/framework/LegacyBiosStandIn.h"

#include "core/Globals.h"
#include "tests/support/HostTest.h"

#include <cstring>
#include <string>

namespace {

// The index means something only once calls is nonzero, since 0 is also its starting value.
struct BootRecord {
    int calls = 0;
    UINT16 index = 0;
};

VOID RecordBoot(VOID* context, UINT16 bbsIndex) {
    auto* record = static_cast<BootRecord*>(context);
    record->calls++;
    record->index = bbsIndex;
}

// The five data bytes are the device type, low byte first, two bytes of status flags and the
// terminator of an empty description. BBS_HARDDISK, for instance, becomes 2, 0, 0, 0, 0.
std::vector<uint8_t> BbsNode(uint16_t deviceType) {
    return MakeDevicePath({DevicePathNode(
        BBS_DEVICE_PATH, BBS_BBS_DP,
        {static_cast<uint8_t>(deviceType), static_cast<uint8_t>(deviceType >> 8), 0, 0, 0})});
}

class LegacyBiosStandInTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(CreateLegacyBiosStandIn(&standIn_), EFI_SUCCESS);
    }
    void TearDown() override {
        DestroyLegacyBiosStandIn(&standIn_);
        HostTest::TearDown();
    }

    // A failed ASSERT in this helper returns from the helper only; the calling test carries on.
    void Device(UINT16 index, UINT16 type, UINT16 priority, bool bootable = true,
                const CHAR8* description = nullptr) {
        StandInDevice device = {index, type, priority, nullptr, description, bootable};
        ASSERT_EQ(DescribeStandInDevice(standIn_, &device), EFI_SUCCESS);
    }
    // The path lives in a local vector, which outlasts the call but not this function. No load
    // options are passed.
    EFI_STATUS Boot(uint16_t deviceType) {
        std::vector<uint8_t> path = BbsNode(deviceType);
        return standIn_->Protocol.LegacyBoot(
            &standIn_->Protocol, reinterpret_cast<BBS_BBS_DEVICE_PATH*>(path.data()), 0, nullptr);
    }

    LegacyBiosStandIn* standIn_ = nullptr;
};

TEST_F(LegacyBiosStandInTest, GetBbsInfoHandsOutTheLiveTables) {
    EFI_LEGACY_BIOS_PROTOCOL* protocol = &standIn_->Protocol;
    UINT16 hddCount = 0;
    UINT16 bbsCount = 0;
    HDD_INFO* hddInfo = nullptr;
    BBS_TABLE* table = nullptr;
    ASSERT_EQ(protocol->GetBbsInfo(protocol, &hddCount, &hddInfo, &bbsCount, &table), EFI_SUCCESS);
    EXPECT_EQ(bbsCount, STAND_IN_BBS_ENTRIES);
    EXPECT_EQ(hddCount, STAND_IN_HDD_CHANNELS);
    EXPECT_EQ(table, standIn_->bbsTable);
    EXPECT_EQ(hddInfo, standIn_->hddInfo);
    // The field is copied out first because EXPECT_EQ takes its arguments by reference, which a
    // packed table's field cannot supply.
    uint16_t priority = table[200].BootPriority;
    EXPECT_EQ(priority, BBS_IGNORE_ENTRY) << "entries start ignored";
    EXPECT_EQ(protocol->GetBbsInfo(protocol, nullptr, &hddInfo, &bbsCount, &table),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(protocol->GetBbsInfo(protocol, &hddCount, &hddInfo, &bbsCount, nullptr),
              EFI_INVALID_PARAMETER);

    // The caller's changes are the legacy BIOS's own: a boot sees them.
    Device(3, BBS_HARDDISK, 5);
    Device(4, BBS_HARDDISK, 6);
    // Entry 3 would win with 5 against 6. Writing 1 through the returned pointer puts entry 4
    // ahead, so the boot must read the same memory.
    table[4].BootPriority = 1;
    EXPECT_EQ(Boot(BBS_HARDDISK), EFI_SUCCESS);
    EXPECT_EQ(standIn_->bootedEntry, 4);
}

TEST_F(LegacyBiosStandInTest, BootTakesTheFirstDeviceOfTheClass) {
    struct Case {
        const char* what;
        std::vector<StandInDevice> devices;
        uint16_t type;
        EFI_STATUS status;
        UINT16 booted;
    };
    // In the tie, entry 8 is described before entry 6, so the lower table index decides and not
    // the order of description. BBS_LOWEST_PRIORITY still competes, unlike the two skipped values.
    // When the chosen device does not boot, the next one is not tried: entry 4 stays unused
    // although it could boot.
    const Case cases[] = {
        {"lowest priority wins",
         {{3, BBS_HARDDISK, 7, nullptr, nullptr, TRUE},
          {5, BBS_HARDDISK, 2, nullptr, nullptr, TRUE}},
         BBS_HARDDISK,
         EFI_SUCCESS,
         5},
        {"the first on a tie",
         {{8, BBS_CDROM, 1, nullptr, nullptr, TRUE}, {6, BBS_CDROM, 1, nullptr, nullptr, TRUE}},
         BBS_CDROM,
         EFI_SUCCESS,
         6},
        {"other classes do not count",
         {{1, BBS_FLOPPY, 0, nullptr, nullptr, TRUE}, {9, BBS_HARDDISK, 4, nullptr, nullptr, TRUE}},
         BBS_HARDDISK,
         EFI_SUCCESS,
         9},
        {"do-not-boot and ignored entries are passed over",
         {{2, BBS_HARDDISK, BBS_DO_NOT_BOOT_FROM, nullptr, nullptr, TRUE},
          {4, BBS_HARDDISK, BBS_IGNORE_ENTRY, nullptr, nullptr, TRUE},
          {6, BBS_HARDDISK, BBS_LOWEST_PRIORITY, nullptr, nullptr, TRUE}},
         BBS_HARDDISK,
         EFI_SUCCESS,
         6},
        {"the first device does not boot: the boot fails",
         {{2, BBS_HARDDISK, 0, nullptr, nullptr, FALSE},
          {4, BBS_HARDDISK, 1, nullptr, nullptr, TRUE}},
         BBS_HARDDISK,
         EFI_NOT_FOUND,
         STAND_IN_NONE_BOOTED},
        {"no device of the class",
         {{2, BBS_HARDDISK, 0, nullptr, nullptr, TRUE}},
         BBS_EMBED_NETWORK,
         EFI_NOT_FOUND,
         STAND_IN_NONE_BOOTED},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        DestroyLegacyBiosStandIn(&standIn_);
        ASSERT_EQ(CreateLegacyBiosStandIn(&standIn_), EFI_SUCCESS);
        BootRecord record;
        standIn_->booted = RecordBoot;
        standIn_->bootedContext = &record;
        for (const StandInDevice& device : row.devices) {
            ASSERT_EQ(DescribeStandInDevice(standIn_, &device), EFI_SUCCESS);
        }
        EXPECT_EQ(Boot(row.type), row.status);
        EXPECT_EQ(standIn_->bootedEntry, row.booted);
        // The callback must run exactly once for a successful boot and not at all for a failed
        // one. The index is compared only if it ran.
        EXPECT_EQ(record.calls, row.status == EFI_SUCCESS ? 1 : 0);
        if (record.calls != 0) {
            EXPECT_EQ(record.index, row.booted);
        }
    }
}

TEST_F(LegacyBiosStandInTest, BootRefusesWhatIsNoBbsPath) {
    // A bootable hard disk is in the table, so a refusal below is due to the path and not to a
    // lack of devices.
    Device(3, BBS_HARDDISK, 0);
    EFI_LEGACY_BIOS_PROTOCOL* protocol = &standIn_->Protocol;
    std::vector<uint8_t> file = MakeDevicePath({PciNode(1, 0)});
    // The node gives its length as 6: the four-byte header and a hard disk type, without status
    // flags or description. An end node follows. The type could be read, yet the node is too short
    // to be accepted.
    std::vector<uint8_t> shortNode = {BBS_DEVICE_PATH, BBS_BBS_DP, 6, 0, 2, 0, 0x7F, 0xFF, 4, 0};
    for (std::vector<uint8_t>* path : {&file, &shortNode}) {
        EXPECT_EQ(protocol->LegacyBoot(
                      protocol, reinterpret_cast<BBS_BBS_DEVICE_PATH*>(path->data()), 0, nullptr),
                  EFI_INVALID_PARAMETER);
    }
    EXPECT_EQ(protocol->LegacyBoot(protocol, nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(standIn_->bootedEntry, STAND_IN_NONE_BOOTED);
}

// A legacy BIOS keeps its strings in real-mode memory: an entry's far pointer is the address of
// its text, below 1 MiB, cut to its slot and NUL-terminated.
TEST_F(LegacyBiosStandInTest, DescriptionsLieAtTheirRealModeAddresses) {
    Device(2, BBS_CDROM, 0, true, "Optical Drive");
    std::string longText(100, 'x');
    Device(7, BBS_HARDDISK, 0, true, longText.c_str());
    auto textAt = [](const BBS_TABLE& entry) {
        UINTN linear = UINTN{entry.DescStringSegment} * 16 + entry.DescStringOffset;
        EXPECT_GT(linear, 0u);
        EXPECT_LT(linear + STAND_IN_DESCRIPTION_SIZE, 0x100000u);
        return reinterpret_cast<const char*>(linear);
    };
    EXPECT_STREQ(textAt(standIn_->bbsTable[2]), "Optical Drive");
    EXPECT_EQ(std::strlen(textAt(standIn_->bbsTable[7])), STAND_IN_DESCRIPTION_SIZE - 1);
    EXPECT_EQ(textAt(standIn_->bbsTable[7]), &standIn_->descriptions[7][0]);

    Device(2, BBS_CDROM, 0, true, nullptr);
    EXPECT_EQ(UINT16{standIn_->bbsTable[2].DescStringSegment}, 0);
    EXPECT_EQ(UINT16{standIn_->bbsTable[2].DescStringOffset}, 0);
}

// Two machines at once each get real-mode memory of their own, and give it back.
TEST_F(LegacyBiosStandInTest, EachMachineHasItsOwnDescriptionsAndFreesThem) {
    LegacyBiosStandIn* second = nullptr;
    ASSERT_EQ(CreateLegacyBiosStandIn(&second), EFI_SUCCESS);
    ASSERT_NE(second->descriptions, nullptr);
    EXPECT_NE(second->descriptions, standIn_->descriptions);
    host::PoolStats before = firmware().pool().stats();
    DestroyLegacyBiosStandIn(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_LT(firmware().pool().stats().liveBytes, before.liveBytes);
}

TEST_F(LegacyBiosStandInTest, DevicesKeepTheirHandleAndStayInTheTable) {
    // The halves of the handle differ, so a swap would show: the low 32 bits go to IBV1 and the
    // high 32 bits to IBV2. The constant needs a 64-bit UINTN.
    EFI_HANDLE handle = reinterpret_cast<EFI_HANDLE>(UINTN{0x123456789ABCDEF0});
    StandInDevice device = {12, BBS_EMBED_NETWORK, 3, handle, nullptr, TRUE};
    ASSERT_EQ(DescribeStandInDevice(standIn_, &device), EFI_SUCCESS);
    EXPECT_EQ(UINT32{standIn_->bbsTable[12].IBV1}, 0x9ABCDEF0u);
    EXPECT_EQ(UINT32{standIn_->bbsTable[12].IBV2}, 0x12345678u);
    // Indexes start at 0, so the entry count is the first index out of range.
    device.bbsIndex = STAND_IN_BBS_ENTRIES;
    EXPECT_EQ(DescribeStandInDevice(standIn_, &device), EFI_INVALID_PARAMETER);
    EXPECT_EQ(DescribeStandInDevice(standIn_, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(LegacyBiosStandInTest, InstalledProtocolIsFoundAndOtherMembersAreUnsupported) {
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(InstallLegacyBiosStandIn(standIn_, &handle), EFI_SUCCESS);
    void* found = nullptr;
    ASSERT_EQ(BootServices->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr, &found),
              EFI_SUCCESS);
    EXPECT_EQ(found, &standIn_->Protocol);
    EFI_LEGACY_BIOS_PROTOCOL* p = &standIn_->Protocol;
    EFI_IA32_REGISTER_SET registers = {};
    // These two return a BOOLEAN instead of a status, and in this protocol TRUE reports an error.
    // TRUE is thus their counterpart to the EFI_UNSUPPORTED expected of the members below.
    EXPECT_TRUE(p->Int86(p, 0x13, &registers));
    EXPECT_TRUE(p->FarCall86(p, 0, 0, &registers, nullptr, 0));
    EXPECT_EQ(p->CheckPciRom(p, nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(p->InstallPciRom(p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              EFI_UNSUPPORTED);
    EXPECT_EQ(p->UpdateKeyboardLedStatus(p, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(p->ShadowAllLegacyOproms(p), EFI_UNSUPPORTED);
    EXPECT_EQ(p->PrepareToBootEfi(p, nullptr, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(p->GetLegacyRegion(p, 0, 0, 0, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(p->CopyLegacyRegion(p, 0, nullptr, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(p->BootUnconventionalDevice(p, {}, 0, nullptr, nullptr), EFI_UNSUPPORTED);
}

} // namespace
