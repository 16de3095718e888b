// Legacy devices: locating the legacy BIOS, naming BBS entries, the disabled-device list, and the
// browser's view of one legacy group.
#include "boot/LegacyDevices.h"

#include "boot/LegacyMemory.h"
#include "core/Memory.h"
#include "forms/SetupData.h"
#include "tests/boot/LegacyMachine.h"

#include <cstring>

namespace {

// IDENTIFY strings hold each pair of characters swapped.
void SetModel(ATAPI_IDENTIFY* identify, const char* model) {
    auto* bytes = reinterpret_cast<uint8_t*>(identify->Raw);
    // The model name fills bytes 54 to 93, which are words 27 to 46, and is padded with blanks
    // rather than ended by a NUL.
    std::memset(bytes + 54, ' ', 40);
    for (size_t i = 0; model[i] != 0 && i < 40; i++) {
        // Flipping the lowest bit swaps each pair: character 0 goes to byte 55 and character 1 to
        // byte 54.
        bytes[54 + (i ^ 1)] = static_cast<uint8_t>(model[i]);
    }
}

class LegacyDevicesTest : public LegacyMachineTest {};

TEST_F(LegacyDevicesTest, LocatingTriesAgainUntilTheLegacyBiosIsThere) {
    // A failed lookup must not be remembered, or the BIOS installed further down would never be
    // found.
    EXPECT_EQ(LocateLegacyBios(), EFI_NOT_FOUND);
    EXPECT_EQ(LegacyBios, nullptr);
    Bytes path = BbsPath(BBS_HARDDISK);
    EXPECT_EQ(LegacyBootPath(AsDevicePath(path)), EFI_NOT_FOUND);
    InstallBios();
    EXPECT_EQ(LocateLegacyBios(), EFI_SUCCESS);
    EXPECT_EQ(LegacyBios, &standIn_->Protocol);
}

TEST_F(LegacyDevicesTest, BootPathGoesToTheLegacyBios) {
    InstallBios();
    Device(3, BBS_HARDDISK, 2);
    Device(4, BBS_CDROM, 1, nullptr, false);
    Bytes disk = BbsPath(BBS_HARDDISK);
    Bytes cdrom = BbsPath(BBS_CDROM);
    // The CD-ROM's failure is handed back as it is. The disk is not tried in its place, although
    // the next call shows that it can boot.
    EXPECT_EQ(LegacyBootPath(AsDevicePath(cdrom)), EFI_NOT_FOUND);
    EXPECT_EQ(standIn_->bootedEntry, STAND_IN_NONE_BOOTED);
    EXPECT_EQ(LegacyBootPath(AsDevicePath(disk)), EFI_SUCCESS);
    EXPECT_EQ(standIn_->bootedEntry, 3);
}

TEST_F(LegacyDevicesTest, NamesComeFromDescriptionTypeOrIdentifyData) {
    HDD_INFO hdd[2] = {};
    SetModel(&hdd[1].IdentifyDrive[0], "Model Master Of Channel One Long");
    SetModel(&hdd[1].IdentifyDrive[1], "Slave Disk");
    hdd[1].IdentifyDrive[1].Raw[76] = 0x0004;
    SetModel(&hdd[0].IdentifyDrive[0], "Cd Drive");
    hdd[0].IdentifyDrive[0].Raw[76] = 0xFFFF;
    struct Case {
        const char* what;
        uint16_t index;
        uint16_t type;
        const char* description;
        uint16_t descriptionSegment;
        UINTN hddCount;
        const char16_t* name;
    };
    const Case cases[] = {
        {"description", 40, BBS_EMBED_NETWORK, "Boot Agent", 0, 2, u"Boot Agent"},
        {"long description cut after 31", 41, BBS_BEV_DEVICE,
         "0123456789012345678901234567890123456789", 0, 2, u"0123456789012345678901234567890"},
        {"description over an IDE disk", 3, BBS_HARDDISK, "Described", 0, 2, u"Described"},
        {"floppy", 43, BBS_FLOPPY, nullptr, 0, 2, u"Floppy"},
        {"hard drive beyond the IDE entries", 17, BBS_HARDDISK, nullptr, 0, 2, u"Hard Drive"},
        {"cd-rom beyond the IDE entries", 44, BBS_CDROM, nullptr, 0, 2, u"CDROM"},
        {"network", 45, BBS_EMBED_NETWORK, nullptr, 0, 2, u"Network"},
        {"bev", 46, BBS_BEV_DEVICE, nullptr, 0, 2, u"BEV Device"},
        {"other type", 47, BBS_USB, nullptr, 0, 2, u"Unknown"},
        {"index 3: channel 1 master", 3, BBS_HARDDISK, nullptr, 0, 2,
         u"PATA: Model Master Of Channel O"},
        {"index 4: channel 1 slave, serial", 4, BBS_HARDDISK, nullptr, 0, 2,
         u"SATA: Slave Disk               "},
        {"index 1: cd-rom, word 76 all ones", 1, BBS_CDROM, nullptr, 0, 2,
         u"PATA: Cd Drive                 "},
        {"floppy on an IDE entry", 2, BBS_FLOPPY, nullptr, 0, 2, u"Floppy"},
        {"channel the machine lacks", 3, BBS_HARDDISK, nullptr, 0, 1, u"Hard Drive"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        StandInDevice device = {row.index, row.type, 0, nullptr, row.description, TRUE};
        ASSERT_EQ(DescribeStandInDevice(standIn_, &device), EFI_SUCCESS);
        if (row.descriptionSegment != 0) {
            Entry(row.index).DescStringSegment = row.descriptionSegment;
        }
        CHAR16 name[LEGACY_NAME_LENGTH];
        std::fill(std::begin(name), std::end(name), u'#');
        LegacyDeviceName(name, &Entry(row.index), row.index, hdd, row.hddCount);
        EXPECT_EQ(FromChar16(name, LEGACY_NAME_LENGTH), row.name);
    }
}

// A description is read at its far pointer's linear address, which is where the legacy BIOS put
// it; a text without its NUL is cut after 31 characters.
TEST_F(LegacyDevicesTest, DescriptionsAreReadAtTheirRealModeAddress) {
    StandInDevice device = {255, BBS_FLOPPY, 0, nullptr, "x", TRUE};
    ASSERT_EQ(DescribeStandInDevice(standIn_, &device), EFI_SUCCESS);
    UINT32 linear = UINT32{Entry(255).DescStringSegment} * 16 + Entry(255).DescStringOffset;
    EXPECT_EQ(reinterpret_cast<UINTN>(standIn_->descriptions[255]), linear);
    EXPECT_LT(linear, 0x100000u);
    std::memset(standIn_->descriptions[255], 'A', STAND_IN_DESCRIPTION_SIZE);
    CHAR16 name[LEGACY_NAME_LENGTH];
    LegacyDeviceName(name, &Entry(255), 255, nullptr, 0);
    EXPECT_EQ(FromChar16(name, LEGACY_NAME_LENGTH), std::u16string(31, u'A'));
}

TEST(LegacyMemory, FarPointersNameLinearAddressesUpToTheEndOfRealModeMemory) {
    UINTN available = 99;
    EXPECT_EQ(LegacyMemoryAt(0, 0, &available), nullptr);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(reinterpret_cast<UINTN>(LegacyMemoryAt(0xE000, 0x0123, &available)), 0xE0123u);
    EXPECT_EQ(available, 0x10FFF0u - 0xE0123u);
    EXPECT_EQ(reinterpret_cast<UINTN>(LegacyMemoryAt(0, 0x10, &available)), 0x10u);
    EXPECT_EQ(reinterpret_cast<UINTN>(LegacyMemoryAt(0xFFFF, 0xFFFF, &available)), 0x10FFEFu);
    EXPECT_EQ(available, 1u);
}

TEST_F(LegacyDevicesTest, DisabledMeansThePathIsListedOrThereIsNoDevice) {
    InstallBios();
    Device(3, BBS_HARDDISK);
    Device(5, BBS_HARDDISK);
    Entry(6).IBV1 = 0;
    EFI_HANDLE bare = HandleWithoutCallback();
    // The entry carries its device handle in two halves, the low 32 bits in IBV1 and the high 32
    // bits in IBV2.
    UINT64 handle = reinterpret_cast<UINT64>(bare);
    Entry(7).IBV1 = static_cast<UINT32>(handle);
    Entry(7).IBV2 = static_cast<UINT32>(handle >> 32);
    EXPECT_FALSE(IsDeviceDisabled(&Entry(3))) << "no DisabledDevs yet";
    EXPECT_TRUE(IsDeviceDisabled(&Entry(6))) << "no handle";
    EXPECT_TRUE(IsDeviceDisabled(&Entry(7))) << "handle without a path";

    // The list starts as null with size 0, and each append updates both through the pointers. The
    // finished list is the caller's to free.
    UINT8* list = nullptr;
    UINTN size = 0;
    AppendDisabledDevice(5, &list, &size);
    AppendDisabledDevice(6, &list, &size);
    // Index 300 lies beyond the table's last slot, 255, and entry 6 has no handle, so neither adds
    // anything. The list keeps the order of the calls, not of the indexes.
    AppendDisabledDevice(300, &list, &size);
    AppendDisabledDevice(3, &list, &size);
    ASSERT_EQ(Bytes(list, list + size), Join({PathOf(5), PathOf(3)}));
    StoreDisabled(Bytes(list, list + size));
    FreeAndClear(&list);
    EXPECT_TRUE(IsDeviceDisabled(&Entry(3)));
    EXPECT_TRUE(IsDeviceDisabled(&Entry(5)));
    Device(9, BBS_HARDDISK);
    // A device that the stored list does not name stays enabled.
    EXPECT_FALSE(IsDeviceDisabled(&Entry(9)));
}

TEST_F(LegacyDevicesTest, MalformedDisabledListIsReadUpToWhereItBreaks) {
    InstallBios();
    Device(3, BBS_HARDDISK);
    Bytes three = PathOf(3);
    // Cuts off the 4-byte end node.
    Bytes noEnd(three.begin(), three.end() - 4);
    Bytes shortNode = {1, 1, 2, 0};
    Bytes pastEnd = {1, 1, 0x40, 0};
    struct Case {
        const char* what;
        Bytes value;
        bool disabled;
    };
    // Reading stops at the first node that cannot be walked. A path completed before that point
    // still counts, while one behind it is not found.
    const Case cases[] = {
        {"the path alone", three, true},
        {"the path after another", Join({PathOf(4), three}), true},
        {"a path without an end node", noEnd, false},
        {"a node shorter than its header, then the path", Join({shortNode, three}), false},
        {"a node running past the value, then the path", Join({pastEnd, three}), false},
        {"the path, then junk", Join({three, pastEnd}), true},
        {"the path cut short", Bytes(three.begin(), three.end() - 1), false},
        {"one byte", {0x01}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Replaces the value of the row before. Entry 3 itself does not change, so the stored list
        // alone decides the result.
        StoreDisabled(row.value);
        EXPECT_EQ(IsDeviceDisabled(&Entry(3)), row.disabled);
    }
}

TEST_F(LegacyDevicesTest, PrioritizingLeavesOnlyTheChosenDeviceBootable) {
    InstallBios();
    Device(3, BBS_HARDDISK, 4);
    Device(5, BBS_HARDDISK, 0);
    Device(6, BBS_CDROM, BBS_LOWEST_PRIORITY);
    Device(7, BBS_FLOPPY, BBS_UNPRIORITIZED_ENTRY);
    // The position passed below is an index into this array, not a BBS index, so position 1 means
    // device 3.
    LegacyDevice devices[2] = {{5, u"A"}, {3, u"B"}};
    BootOption group = {};
    group.LegacyDevices = devices;
    group.LegacyDeviceCount = 2;
    // The group has positions 0 and 1, so 2 is the first one outside it.
    PrioritizeLegacyDevice(&group, 2);
    EXPECT_EQ(Priority(3), 4) << "a position beyond the group changes nothing";
    PrioritizeLegacyDevice(&group, 1);
    EXPECT_EQ(Priority(3), 0);
    EXPECT_EQ(Priority(5), BBS_DO_NOT_BOOT_FROM);
    // Entries marked lowest priority or ignored keep their marks. The unprioritized floppy is shut
    // out although it is not in the group, because it could otherwise still be booted.
    EXPECT_EQ(Priority(6), BBS_LOWEST_PRIORITY);
    EXPECT_EQ(Priority(7), BBS_DO_NOT_BOOT_FROM);
    EXPECT_EQ(Priority(8), BBS_IGNORE_ENTRY);
    Bytes disk = BbsPath(BBS_HARDDISK);
    // Device 5 began with the better priority, 0 against 4, so booting entry 3 shows that the new
    // priorities are the ones used.
    EXPECT_EQ(LegacyBootPath(AsDevicePath(disk)), EFI_SUCCESS);
    EXPECT_EQ(standIn_->bootedEntry, 3);
}

TEST_F(LegacyDevicesTest, PrioritizingWithoutLegacyBiosDoesNothing) {
    Device(3, BBS_HARDDISK, 4);
    LegacyDevice devices[1] = {{3, u"A"}};
    BootOption group = {};
    group.LegacyDevices = devices;
    group.LegacyDeviceCount = 1;
    // The position is valid here, so the missing BIOS is the one reason for the priority to stay
    // at 4.
    PrioritizeLegacyDevice(&group, 0);
    EXPECT_EQ(Priority(3), 4);
}

TEST_F(LegacyDevicesTest, TheBrowserSeesTheSelectedGroup) {
    Bytes disk = BbsPath(BBS_HARDDISK);
    Bytes file = MakeDevicePath({PciNode(1, 0)});
    LegacyDevice first[1] = {{3, u"Disk"}};
    LegacyDevice second[2] = {{9, u"Cd"}, {10, u"Other"}};
    // Groups are numbered by counting the legacy options alone. Option 1 is a file path and is
    // skipped, so group 0 is options[0] and group 1 is options[2].
    BootOption options[3] = {};
    options[0].DevicePath = AsDevicePath(disk);
    options[0].LegacyDevices = first;
    options[0].LegacyDeviceCount = 1;
    options[1].DevicePath = AsDevicePath(file);
    options[2].DevicePath = AsDevicePath(disk);
    options[2].LegacyDevices = second;
    options[2].LegacyDeviceCount = 2;
    options[2].LegacyOrderOffset = 8;
    BootOptions = options;
    BootOptionCount = 3;

    EXPECT_EQ(FromChar16(CurrentGroupDevice(nullptr, 0)), u"") << "no group yet";
    // A number out of range leaves the current selection as it was, here still null.
    SelectLegacyGroup(2);
    EXPECT_EQ(CurrentLegacyGroup, nullptr) << "only two groups";
    SelectLegacyGroup(1);
    EXPECT_EQ(CurrentLegacyGroup, &options[2]);
    UINT16 index = 0x5555;
    EXPECT_EQ(FromChar16(CurrentGroupDevice(&index, 1)), u"Other");
    EXPECT_EQ(index, 10);
    // The marker must survive, since a position past the group's devices gives an empty name and
    // leaves the index unwritten.
    index = 0x5555;
    EXPECT_EQ(FromChar16(CurrentGroupDevice(&index, 2)), u"");
    EXPECT_EQ(index, 0x5555);

    // A one-of op whose question offset (byte 2) addresses slot 1 of a record at offset 0.
    UINT8 op[9] = {0x05, 9, 8, 0, 2, 0, 0, 0, 0};
    ControlRecord control = {};
    control.ifrOp = reinterpret_cast<UINT64>(op);
    RelocateLegacyQuestion(&control);
    // The op is changed in place through ifrOp. Its offset of 8, the group's LegacyOrderOffset of
    // 8 and a further 6 make 22, stored low byte first.
    EXPECT_EQ(op[2] | op[3] << 8, 8 + 8 + 6);
    SelectLegacyGroup(0);
    EXPECT_EQ(CurrentLegacyGroup, &options[0]);
    EXPECT_EQ(FromChar16(CurrentGroupDevice(nullptr, 0)), u"Disk");
    // The global points at this test's local array, so it must be cleared before the array goes
    // out of scope.
    BootOptions = nullptr;
    BootOptionCount = 0;
}

} // namespace
