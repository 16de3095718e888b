// Keeping "LegacyDevOrder" in step with BootOrder and the devices present, through the boot-option
// enumeration that runs it.
#include "boot/LegacyOrder.h"

#include "platform/host/VariableStore.h"
#include "tests/boot/LegacyMachine.h"

#include <algorithm>

namespace {

// The hard disk and CD-ROM options are stored with BBS paths, so they act as legacy groups. The
// file option has a PCI path and must pass through the maintenance without devices. The second
// hard disk option is stored by a single test that needs two groups of one device type.
constexpr uint16_t kHddOption = 1;
constexpr uint16_t kCdOption = 2;
constexpr uint16_t kFileOption = 3;
constexpr uint16_t kSecondHddOption = 4;

class LegacyOrderTest : public LegacyMachineTest {
protected:
    // BootOrder and "LegacyDevOrder" are left for the individual tests to store before they
    // enumerate. Device() gives each handle a PCI path whose device number equals the BBS index,
    // so PathOf(7) yields the same bytes as the path on the handle of BBS index 7.
    void SetUp() override {
        LegacyMachineTest::SetUp();
        if (WithBios()) {
            InstallBios();
        }
        Device(3, BBS_HARDDISK, 0, "Disk Three");
        Device(5, BBS_HARDDISK, 1, "Disk Five");
        Device(7, BBS_HARDDISK, 2, "Disk Seven");
        Device(9, BBS_CDROM, 3, "Optical");
        StoreBootOption(kHddOption, u"Hard disks", BbsPath(BBS_HARDDISK));
        StoreBootOption(kCdOption, u"CD-ROMs", BbsPath(BBS_CDROM));
        StoreBootOption(kFileOption, u"Shell", MakeDevicePath({PciNode(1, 0)}));
    }

    // SetUp asks this before installing the protocol, so a derived fixture can choose by
    // overriding it. The call reaches the override because SetUp runs after construction has
    // finished.
    virtual bool WithBios() const { return true; }

    // After a maintenance the stored value is whole records and every group in BootOrder points
    // into it; the groups left out have no devices.
    void ExpectConsistentOrder() {
        // The walk advances record by record and stops at the first place where no whole record
        // starts. Ending exactly at the size therefore proves that no torn tail was stored; an
        // empty value passes with at still 0.
        Bytes order = LegacyOrder();
        UINTN at = 0;
        UINT32 type = 0;
        UINTN recordSize = 0;
        while (LegacyOrderRecordAt(order.data(), order.size(), at, &type, &recordSize)) {
            at += recordSize;
        }
        EXPECT_EQ(at, order.size());
        Slots bootOrder = BootOrder();
        for (UINT64 i = 0; i < BootOptionCount; i++) {
            const BootOption& option = BootOptions[i];
            bool listed =
                std::find(bootOrder.begin(), bootOrder.end(), option.Number) != bootOrder.end();
            // A group missing from BootOrder, like an option that is no legacy group, must have
            // its device count at 0. Its offset then means nothing, so the checks below are
            // skipped.
            if (!IsLegacyGroup(&option) || !listed) {
                EXPECT_EQ(option.LegacyDeviceCount, 0);
                continue;
            }
            // The 6 is the record header, four bytes of type and two of length. A group at offset
            // 8 with 2 devices ends at 8 + 6 + 4 = 18, which must not exceed the size of the
            // value.
            EXPECT_LE(option.LegacyOrderOffset + 6 + 2 * option.LegacyDeviceCount, order.size());
            EXPECT_NE(option.LegacyDevices, nullptr);
        }
    }

    Bytes LegacyOrder() { return StoredOr(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID); }
    Slots BootOrder() { return SlotsOf(StoredOr(u"BootOrder", EFI_GLOBAL_VARIABLE)); }
    // A missing variable, or one that is not two bytes long, gives 0xDEAD, so it cannot pass for a
    // real count of 0.
    uint16_t Counter(const char16_t* name) {
        Bytes bytes = StoredOr(name, LEGACY_DEV_ORDER_GUID);
        return bytes.size() == 2 ? static_cast<uint16_t>(bytes[0] | bytes[1] << 8) : 0xDEAD;
    }
    // The loop condition also covers an unknown option number and a group without a device array;
    // both give an empty list instead of a null dereference.
    std::vector<std::u16string> Names(uint16_t number) {
        std::vector<std::u16string> names;
        const BootOption* option = FindBootOption(number);
        for (UINT16 i = 0;
             option != nullptr && option->LegacyDevices != nullptr && i < option->LegacyDeviceCount;
             i++) {
            names.push_back(FromChar16(option->LegacyDevices[i].name));
        }
        return names;
    }
};

// The stored records stand in the opposite order to the groups in BootOrder. The maintenance must
// move whole records and keep the slot order inside them, here 5 before 3.
TEST_F(LegacyOrderTest, RecordsFollowTheBootOrderOfTheirGroups) {
    StoreBootOrder({kCdOption, kFileOption, kHddOption});
    StoreLegacyOrder(Join({OrderRecord(BBS_HARDDISK, {5, 3}), OrderRecord(BBS_CDROM, {9})}));
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(LegacyOrder(),
              Join({OrderRecord(BBS_CDROM, {9}), OrderRecord(BBS_HARDDISK, {5, 3})}));
    EXPECT_EQ(BootOrder(), (Slots{kCdOption, kFileOption, kHddOption}));
    EXPECT_EQ(Counter(u"LegacyDev"), 2);
    EXPECT_EQ(Counter(u"LegacyGroup"), 0);
    const BootOption* cd = FindBootOption(kCdOption);
    const BootOption* hdd = FindBootOption(kHddOption);
    EXPECT_EQ(cd->LegacyOrderOffset, 0u);
    EXPECT_EQ(cd->LegacyDeviceCount, 1);
    // The CD-ROM record comes first and takes 4 + 2 + 2 = 8 bytes, so the hard disk record starts
    // at byte 8.
    EXPECT_EQ(hdd->LegacyOrderOffset, 8u);
    EXPECT_EQ(hdd->LegacyDeviceCount, 2);
    EXPECT_EQ(Names(kHddOption), (std::vector<std::u16string>{u"Disk Five", u"Disk Three"}));
    EXPECT_EQ(Names(kCdOption), (std::vector<std::u16string>{u"Optical"}));
    EXPECT_EQ(FindBootOption(kFileOption)->LegacyDeviceCount, 0);
    EXPECT_EQ(BootDeviceRowCount(), 4) << "one row per legacy device";
}

// Groups are served in BootOrder order, and each takes the next unused record of its type that has
// slots. With a single hard disk record, option 1 takes it and option 4 finds none, so option 4
// leaves BootOrder.
TEST_F(LegacyOrderTest, EachGroupTakesItsOwnRecordOrLeavesBootOrder) {
    StoreBootOption(kSecondHddOption, u"More disks", BbsPath(BBS_HARDDISK));
    struct Case {
        const char* what;
        Bytes stored;
        Slots bootOrder;
        Bytes expected;
        uint16_t groups;
    };
    Bytes first = OrderRecord(BBS_HARDDISK, {3});
    Bytes second = OrderRecord(BBS_HARDDISK, {5, 7});
    Bytes cd = OrderRecord(BBS_CDROM, {9});
    const Case cases[] = {
        {"two records of the type",
         Join({first, second, cd}),
         {kHddOption, kSecondHddOption, kCdOption, kFileOption},
         Join({first, second, cd}),
         3},
        {"one record: the second group leaves",
         Join({first, cd}),
         {kHddOption, kCdOption, kFileOption},
         Join({first, cd}),
         2},
        {"a record without slots is passed over",
         Join({OrderRecord(BBS_HARDDISK, {}), second, cd}),
         {kHddOption, kCdOption, kFileOption},
         Join({second, cd}),
         2},
        {"no record of a type: its group leaves", first, {kHddOption, kFileOption}, first, 1},
        {"records no group takes are dropped",
         Join({OrderRecord(BBS_FLOPPY, {2}), cd, first}),
         {kHddOption, kCdOption, kFileOption},
         Join({first, cd}),
         2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // The previous round may have removed groups from BootOrder, so the full order is stored
        // again before each case.
        StoreBootOrder({kHddOption, kSecondHddOption, kCdOption, kFileOption});
        StoreLegacyOrder(row.stored);
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        EXPECT_EQ(LegacyOrder(), row.expected);
        EXPECT_EQ(BootOrder(), row.bootOrder);
        // The counter follows the groups that kept a record. In the row that stores just one hard
        // disk record it is 1, although four options were listed.
        EXPECT_EQ(Counter(u"LegacyDev"), row.groups);
    }
}

// A slot with high byte 0xFF is disabled, and it stays so if the path of its device is in
// "DisabledDevs" or its index has no device. Disabled slots end up behind the enabled ones, both
// parts keeping their order. With 7 listed, {0xFF03, 0x0005, 0xFF07} becomes {0x0003, 0x0005,
// 0xFF07}: 3 is enabled again where it stands.
TEST_F(LegacyOrderTest, DisabledDevicesStayDisabledOnlyWhileListed) {
    struct Case {
        const char* what;
        Slots stored;
        std::vector<uint8_t> listed;
        Slots expected;
    };
    const Case cases[] = {
        {"only 7 listed", {0xFF03, 0x0005, 0xFF07}, {7}, {0x0003, 0x0005, 0xFF07}},
        {"3 listed goes behind 5", {0xFF03, 0x0005}, {3}, {0x0005, 0xFF03}},
        {"nothing listed", {0xFF03, 0xFF05}, {}, {0x0003, 0x0005}},
        {"every device listed", {0xFF03, 0xFF05}, {3, 5}, {0xFF03, 0xFF05}},
        {"enabled keep their order",
         {0xFF07, 0x0005, 0xFF03, 0x0009},
         {3, 7},
         {0x0005, 0x0009, 0xFF03, 0xFF07}},
        {"a slot without a device stays disabled", {0xFF30, 0x0003}, {}, {0x0003, 0xFF30}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Bytes listed;
        // The value is a plain run of complete device paths, each with its own end node and no
        // count or separator between them. The bytes come from PathOf and not from the device
        // handle, so a match depends on the content of the path.
        for (uint8_t index : row.listed) {
            const Bytes& path = PathOf(index);
            listed.insert(listed.end(), path.begin(), path.end());
        }
        StoreDisabled(listed);
        StoreBootOrder({kHddOption});
        StoreLegacyOrder(OrderRecord(BBS_HARDDISK, row.stored));
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        EXPECT_EQ(LegacyOrder(), OrderRecord(BBS_HARDDISK, row.expected));
        const BootOption* hdd = FindBootOption(kHddOption);
        // This has to be an assertion that stops the test, because the loop below indexes the
        // device array by the expected size.
        ASSERT_EQ(hdd->LegacyDeviceCount, row.expected.size());
        for (size_t i = 0; i < row.expected.size(); i++) {
            // The mask drops the disabled mark: 0xFF07 must still lead to BBS index 7.
            EXPECT_EQ(hdd->LegacyDevices[i].bbsIndex, row.expected[i] & 0xFF);
        }
    }
}

// A second boot of an unchanged machine writes no non-volatile variable, also when BootOrder
// names a legacy option that has no record of its own (a class with nothing attached, or a second
// option of a type already listed): the boot-option list would put it back and the legacy upkeep
// drop it again, so the order is settled before it is compared with the stored bytes.
TEST_F(LegacyOrderTest, UnchangedOrdersCostNoFlashWrite) {
    StoreBootOption(kSecondHddOption, u"More disks", BbsPath(BBS_HARDDISK));
    struct Case {
        const char* what;
        Slots bootOrder;
        Bytes legacyOrder;
    };
    const Case cases[] = {
        {"every group with its record",
         {kCdOption, kHddOption, kFileOption},
         Join({OrderRecord(BBS_CDROM, {9}), OrderRecord(BBS_HARDDISK, {5, 3})})},
        {"a class with nothing attached",
         {kHddOption, kCdOption, kFileOption},
         OrderRecord(BBS_HARDDISK, {5, 3})},
        {"a second option of a type already listed",
         {kHddOption, kSecondHddOption, kFileOption},
         Join({OrderRecord(BBS_CDROM, {9}), OrderRecord(BBS_HARDDISK, {5, 3})})},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        StoreBootOrder(row.bootOrder);
        StoreLegacyOrder(row.legacyOrder);
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        firmware().variables().clearWriteLog();
        uint64_t before = firmware().variables().nonVolatileWrites();
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        EXPECT_EQ(firmware().variables().nonVolatileWrites(), before);
        std::vector<std::u16string> written;
        for (const host::VariableWrite& write : firmware().variables().writeLog()) {
            written.push_back(write.name);
        }
        EXPECT_EQ(written, (std::vector<std::u16string>{u"LegacyDev", u"LegacyGroup",
                                                        u"BootManager", u"BootNowCount"}));
    }
}

// Without "LegacyDevOrder" the hard disk group stays in BootOrder although it has no devices. The
// CD-ROM option was not listed and is appended by the enumeration itself, which is why the order
// is 1, 3, 2.
TEST_F(LegacyOrderTest, MissingPiecesLeaveEverythingAlone) {
    StoreBootOrder({kHddOption, kFileOption});
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(BootOrder(), (Slots{kHddOption, kFileOption, kCdOption}));
    EXPECT_FALSE(Stored(u"LegacyDev", LEGACY_DEV_ORDER_GUID)) << "no LegacyDevOrder";
    EXPECT_EQ(FindBootOption(kHddOption)->LegacyDeviceCount, 0);
}

class WithoutLegacyBiosTest : public LegacyOrderTest {
protected:
    bool WithBios() const override { return false; }
};

TEST_F(WithoutLegacyBiosTest, NothingHappens) {
    // The order and the record are both valid here, which leaves the absent BIOS as the reason for
    // doing nothing.
    StoreBootOrder({kHddOption});
    StoreLegacyOrder(OrderRecord(BBS_HARDDISK, {3}));
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_FALSE(Stored(u"LegacyDev", LEGACY_DEV_ORDER_GUID));
    EXPECT_EQ(FindBootOption(kHddOption)->LegacyDeviceCount, 0);
}

// Records are found by adding up lengths, so a bad length hides everything behind it. A good
// CD-ROM record in front of the damage survives, while one behind it is lost and its group leaves
// BootOrder. For instance, length 8 promises three slots after the length field, but the first row
// supplies one, so that record is dropped.
TEST_F(LegacyOrderTest, MalformedRecordsAreCutToWhatIsValid) {
    Bytes cd = OrderRecord(BBS_CDROM, {9});
    struct Case {
        const char* what;
        Bytes stored;
        Bytes expected;
        Slots bootOrder;
    };
    const Case cases[] = {
        {"a record running past the value",
         Join({cd, {2, 0, 0, 0, 8, 0, 3, 0}}),
         cd,
         {kCdOption, kFileOption}},
        {"an odd length", Join({{2, 0, 0, 0, 3, 0, 3, 0, 0}, cd}), {}, {kFileOption}},
        {"length 0", Join({{2, 0, 0, 0, 0, 0}, cd}), {}, {kFileOption}},
        {"length 1", Join({{2, 0, 0, 0, 1, 0, 3}, cd}), {}, {kFileOption}},
        {"a header cut short", Join({cd, {2, 0, 0}}), cd, {kCdOption, kFileOption}},
        {"a length of 0xFFFE",
         Join({cd, {2, 0, 0, 0, 0xFE, 0xFF, 3, 0}}),
         cd,
         {kCdOption, kFileOption}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        StoreBootOrder({kHddOption, kCdOption, kFileOption});
        StoreLegacyOrder(row.stored);
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        EXPECT_EQ(LegacyOrder(), row.expected);
        EXPECT_EQ(BootOrder(), row.bootOrder);
        ExpectConsistentOrder();
    }
}

// The replacement below is a plain function pointer and cannot carry state, so the original is
// kept at file scope. It must be set before the protocol entry is replaced.
EFI_LEGACY_BIOS_GET_BBS_INFO FullTableInfo;

// A legacy BIOS whose table is shorter than the indices "LegacyDevOrder" names.
EFI_STATUS EFIAPI EightEntryInfo(EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* hddCount,
                                 HDD_INFO** hddInfo, UINT16* bbsCount, BBS_TABLE** table) {
    // The original call fills in the count, so the smaller value has to be written after it. The
    // table pointer still leads to the full table, and just the count says where reading must end.
    EFI_STATUS status = FullTableInfo(This, hddCount, hddInfo, bbsCount, table);
    *bbsCount = 8;
    return status;
}

// Index 9 has a real device, "Optical", in the full table; the name "Unknown" proves that the
// reported count of 8 was respected. 0xFF09 stays disabled and moves to the back, while 0x0030
// keeps its place as an enabled slot without a device.
TEST_F(LegacyOrderTest, IndicesBeyondTheTableNameNoDevice) {
    FullTableInfo = standIn_->Protocol.GetBbsInfo;
    standIn_->Protocol.GetBbsInfo = EightEntryInfo;
    StoreBootOrder({kHddOption});
    StoreLegacyOrder(OrderRecord(BBS_HARDDISK, {0xFF09, 0x0030, 0x0003}));
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(LegacyOrder(), OrderRecord(BBS_HARDDISK, {0x0030, 0x0003, 0xFF09}));
    EXPECT_EQ(Names(kHddOption),
              (std::vector<std::u16string>{u"Unknown", u"Disk Three", u"Unknown"}));
}

// Memory running out at each allocation in turn: the maintenance gives up or leaves a group
// without names, frees what it took, and the list stays one the browser can walk.
TEST_F(LegacyOrderTest, ShortMemoryLeavesGroupsWithoutNamesAndLeaksNothing) {
    ExpectNoLeaks();
    // Device 5 is both marked in the order and listed here, so the handling of disabled devices
    // runs under short memory too.
    StoreDisabled(PathOf(5));
    StoreLegacyOrder(Join({OrderRecord(BBS_HARDDISK, {0xFF05, 3}), OrderRecord(BBS_CDROM, {9})}));
    for (int64_t allowed = 0; allowed < 60; allowed++) {
        SCOPED_TRACE(allowed);
        StoreBootOrder({kHddOption, kCdOption, kFileOption});
        firmware().failAllocationsAfter(allowed);
        (void)EnumerateBootOptions();
        // The limit is lifted before the checks, so that they and the next round's stores do not
        // run out of memory themselves.
        firmware().failAllocationsAfter(-1);
        for (UINT64 i = 0; i < BootOptionCount; i++) {
            const BootOption& option = BootOptions[i];
            for (UINT16 row = 0; option.LegacyDevices != nullptr && row < option.LegacyDeviceCount;
                 row++) {
                // A length below the limit shows that the terminator lies inside the name field,
                // even when memory ran out while names were being filled in.
                EXPECT_LT(FromChar16(option.LegacyDevices[row].name).size(), LEGACY_NAME_LENGTH);
            }
        }
        // Releasing the list makes each round start from nothing, and shows that a half-built list
        // can be released as well.
        ReleaseBootOptions();
    }
}

// Every byte of a good value flipped, and every truncation of it: the maintenance keeps what is
// well formed and never reads past the value.
TEST_F(LegacyOrderTest, CorruptedOrdersNeverBreakTheBoot) {
    // The value is 10 + 8 = 18 bytes long. Three masks and one truncation per byte give 72 values,
    // the last of them the whole value.
    const Bytes golden =
        Join({OrderRecord(BBS_HARDDISK, {0xFF05, 0x0003}), OrderRecord(BBS_CDROM, {9})});
    std::vector<Bytes> values;
    for (size_t i = 0; i < golden.size(); i++) {
        for (uint8_t mask : {0xFF, 0x01, 0x80}) {
            Bytes flipped = golden;
            flipped[i] ^= mask;
            values.push_back(flipped);
        }
        values.push_back(Bytes(golden.begin(), golden.begin() + i + 1));
    }
    for (size_t v = 0; v < values.size(); v++) {
        // Values come in groups of four per byte, so the trace number can be decoded: 10 is byte
        // 10 / 4 = 2 with the third mask, 0x80, and a remainder of 3 is a truncation after that
        // byte.
        SCOPED_TRACE(v);
        StoreBootOrder({kHddOption, kCdOption, kFileOption});
        StoreLegacyOrder(values[v]);
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        ExpectConsistentOrder();
    }
}

} // namespace
