// One boot attempt over a BBS table of 256 entries: the media checks, the priorities the setup's
// boot-order settings give, and the two messages that end the boot.
#include "boot/BootAttempt.h"

#include "boot/BbsPriorities.h"
#include "bootflow/BootState.h"
#include "core/Globals.h"
#include "efi/BlockIo.h"
#include "efi/DiskIo.h"
#include "efi/framework/LegacyBios.h"
#include "platform/host/DriverRun.h"
#include "platform/host/TextConsole.h"
#include "tests/support/VariableFixture.h"

#include <cstring>

namespace {

struct FakeLegacyBios {
    EFI_LEGACY_BIOS_PROTOCOL protocol{};
    BBS_TABLE table[BBS_TABLE_ENTRIES]{};
    EFI_STATUS bbsStatus = EFI_SUCCESS;
    std::vector<UINT16> bootedTypes;
};

FakeLegacyBios* Bios;

EFI_STATUS EFIAPI FakeGetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL*, UINT16* hddCount, HDD_INFO** hddInfo,
                                 UINT16* bbsCount, BBS_TABLE** table) {
    *hddCount = 0;
    *hddInfo = nullptr;
    *bbsCount = 8;
    *table = Bios->table;
    // The outputs are filled in even when the status is an error, so a caller has to go by the
    // status and not by a non-null table.
    return Bios->bbsStatus;
}

EFI_STATUS EFIAPI FakeLegacyBoot(EFI_LEGACY_BIOS_PROTOCOL*, BBS_BBS_DEVICE_PATH* path, UINT32,
                                 VOID*) {
    Bios->bootedTypes.push_back(path->DeviceType);
    // Comes back to the caller as a failed boot does. The tests below still expect EFI_SUCCESS
    // from AttemptBoot after it.
    return EFI_NOT_FOUND;
}

class BootAttemptTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        IndexStandardVariables();
        bios_.protocol.GetBbsInfo = FakeGetBbsInfo;
        bios_.protocol.LegacyBoot = FakeLegacyBoot;
        // A zeroed entry would have priority 0, which is the first place in the boot order, so
        // unused entries have to be marked as ignored.
        for (BBS_TABLE& entry : bios_.table) {
            entry.BootPriority = BBS_IGNORE_ENTRY;
        }
        Bios = &bios_;
        setup_.assign(420, 0);
    }

    // Kept out of SetUp so that a test can run AttemptBoot while the protocol is still missing.
    void InstallBios() {
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_LEGACY_BIOS_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, &bios_.protocol),
                  EFI_SUCCESS);
    }

    void Entry(size_t index, UINT16 type, UINT16 priority, EFI_HANDLE device = nullptr) {
        bios_.table[index].DeviceType = type;
        bios_.table[index].BootPriority = priority;
        // The 64-bit handle travels in two 32-bit fields: 0x123456780 becomes IBV1 = 0x23456780
        // and IBV2 = 1. Without a device both are 0.
        UINT64 handle = reinterpret_cast<UINT64>(device);
        bios_.table[index].IBV1 = static_cast<UINT32>(handle);
        bios_.table[index].IBV2 = static_cast<UINT32>(handle >> 32);
    }

    UINT16 Priority(size_t index) const { return bios_.table[index].BootPriority; }

    FakeLegacyBios bios_;
    Bytes setup_;
};

TEST_F(BootAttemptTest, MissingPiecesEndTheAttemptWithTheirStatus) {
    EXPECT_EQ(AttemptBoot(), EFI_NOT_FOUND);
    InstallBios();
    bios_.bbsStatus = EFI_DEVICE_ERROR;
    EXPECT_EQ(AttemptBoot(), EFI_DEVICE_ERROR);
    EXPECT_TRUE(bios_.bootedTypes.empty());
}

TEST_F(BootAttemptTest, ClassOrderThenHardDiskOrder) {
    InstallBios();
    Entry(0, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY);
    Entry(1, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY);
    Entry(2, BBS_CDROM, BBS_UNPRIORITIZED_ENTRY);
    setup_[SETUP_CLASS_ORDER_OFFSET] = 2;     // CD-ROM first
    setup_[SETUP_CLASS_ORDER_OFFSET + 1] = 1; // then hard disks
    setup_[SETUP_HARD_DISK_ORDER_OFFSET] = 2; // the second disk before the first
    setup_[SETUP_HARD_DISK_ORDER_OFFSET + 1] = 1;
    StoreNumber(0, setup_);
    // Class 2 gives entry 2 priority 0. Class 1 comes next, and its disk numbers count from 1, so
    // the order 2, 1 gives entry 1 priority 1 and entry 0 priority 2. Only the entry with priority
    // 0 is booted.
    EXPECT_EQ(AttemptBoot(), EFI_SUCCESS);
    EXPECT_EQ(Priority(2), 0);
    EXPECT_EQ(Priority(1), 1);
    EXPECT_EQ(Priority(0), 2);
    EXPECT_EQ(bios_.bootedTypes, (std::vector<UINT16>{BBS_CDROM}));
}

TEST_F(BootAttemptTest, PrioritiesByPosition) {
    InstallBios();
    Entry(0, BBS_FLOPPY, BBS_UNPRIORITIZED_ENTRY);
    Entry(1, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY);
    Entry(2, BBS_CDROM, BBS_UNPRIORITIZED_ENTRY);
    // Mode 1 takes table positions counted from 1 instead of classes: 3 is entry 2 and gets
    // priority 0, 1 is entry 0 and gets priority 1. Entry 1 is not named and stays unprioritized.
    setup_[SETUP_PRIORITY_MODE_OFFSET] = 1;
    setup_[SETUP_POSITION_ORDER_OFFSET] = 3;
    setup_[SETUP_POSITION_ORDER_OFFSET + 1] = 1;
    StoreNumber(0, setup_);
    EXPECT_EQ(AttemptBoot(), EFI_SUCCESS);
    EXPECT_EQ(Priority(2), 0);
    EXPECT_EQ(Priority(0), 1);
    EXPECT_EQ(Priority(1), BBS_UNPRIORITIZED_ENTRY);
    EXPECT_EQ(bios_.bootedTypes, (std::vector<UINT16>{BBS_CDROM}));
}

TEST_F(BootAttemptTest, AnEmptyCdromCannotBootAndNothingElseMeansTheMessage) {
    InstallBios();
    EFI_BLOCK_IO_MEDIA media{};
    EFI_BLOCK_IO_PROTOCOL blockIo{};
    blockIo.Media = &media;
    EFI_DISK_IO_PROTOCOL diskIo{};
    diskIo.ReadDisk = [](EFI_DISK_IO_PROTOCOL*, UINT32, UINT64, UINTN, VOID*)
                          EFIAPI -> EFI_STATUS { return EFI_NO_MEDIA; };
    EFI_HANDLE drive = nullptr;
    ASSERT_EQ(BootServices->InstallMultipleProtocolInterfaces(&drive, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                              &blockIo, &EFI_DISK_IO_PROTOCOL_GUID,
                                                              &diskIo, nullptr),
              EFI_SUCCESS);
    Entry(0, BBS_CDROM, 0, drive);
    // This attempt ends in a halt and not in a return, so it runs under RunDriver, which reports
    // how the run ended.
    host::RunResult result = host::RunDriver([] { AttemptBoot(); });
    EXPECT_EQ(result.end, host::RunEnd::Halted);
    EXPECT_EQ(Priority(0), BBS_DO_NOT_BOOT_FROM);
    EXPECT_EQ(firmware().console().rowText(0).substr(0, 40),
              u"A bootable device has not been detected.");
    EXPECT_TRUE(bios_.bootedTypes.empty());
}

TEST_F(BootAttemptTest, TheJumperRefusesToBootEvenWithABootableDevice) {
    InstallBios();
    Entry(0, BBS_HARDDISK, 0);
    // The disk already has priority 0, so the halt and the empty bootedTypes come from the
    // settings made here and not from a lack of devices.
    setup_[SETUP_UEFI_FIRST_OFFSET] = 1;
    StoreNumber(0, setup_);
    ConfigJumperMode = 1;
    host::RunResult result = host::RunDriver([] { AttemptBoot(); });
    EXPECT_EQ(result.end, host::RunEnd::Halted);
    EXPECT_EQ(firmware().console().rowText(0).substr(0, 16), u"Turn off power a");
    EXPECT_TRUE(bios_.bootedTypes.empty());
}

// A disk whose first partition (a child that opened its disk I/O) ends in a hard-drive node of
// the given partitioning.
struct FakeDisk {
    EFI_BLOCK_IO_MEDIA media{};
    EFI_BLOCK_IO_PROTOCOL blockIo{};
    EFI_DISK_IO_PROTOCOL diskIo{};
    DevicePathBytes partitionPath;
    EFI_HANDLE disk = nullptr;
    EFI_HANDLE partition = nullptr;

    explicit FakeDisk(UINT8 mbrType) {
        blockIo.Media = &media;
        // The node body has 38 bytes after its 4-byte header: partition number 4, start 8, size 8
        // and signature 16 put the partitioning type at offset 36.
        std::vector<uint8_t> body(38, 0);
        body[36] = mbrType;
        partitionPath = MakeDevicePath(
            {PciNode(1, 0), DevicePathNode(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, body)});
        EXPECT_EQ(BootServices->InstallProtocolInterface(&disk, &EFI_DISK_IO_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, &diskIo),
                  EFI_SUCCESS);
        EXPECT_EQ(BootServices->InstallMultipleProtocolInterfaces(
                      &partition, &EFI_BLOCK_IO_PROTOCOL_GUID, &blockIo,
                      &EFI_DEVICE_PATH_PROTOCOL_GUID, partitionPath.data(), nullptr),
                  EFI_SUCCESS);
        // This open records the partition as a child of the disk, which links the two handles. The
        // interface pointer itself is not used.
        VOID* interface = nullptr;
        EXPECT_EQ(BootServices->OpenProtocol(disk, &EFI_DISK_IO_PROTOCOL_GUID, &interface,
                                             ImageHandle, partition,
                                             EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
                  EFI_SUCCESS);
    }
};

TEST_F(BootAttemptTest, AGuidPartitionedDiskCannotBootLegacy) {
    InstallBios();
    FakeDisk gpt(MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
    FakeDisk mbr(MBR_TYPE_PCAT);
    Entry(0, BBS_HARDDISK, 0, gpt.disk);
    Entry(1, BBS_HARDDISK, 1, mbr.disk);
    StoreNumber(0, setup_);
    EXPECT_EQ(AttemptBoot(), EFI_SUCCESS);
    // Both entries have the same device type, so bootedTypes cannot tell the disks apart. The
    // priorities show that the GUID-partitioned one was ruled out although it stood first.
    EXPECT_EQ(Priority(0), BBS_DO_NOT_BOOT_FROM);
    EXPECT_EQ(Priority(1), 1);
    EXPECT_EQ(bios_.bootedTypes, (std::vector<UINT16>{BBS_HARDDISK}));
}

} // namespace
