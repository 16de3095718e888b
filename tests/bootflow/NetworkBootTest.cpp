// The network-boot flow: BBS priorities by device class from "LegacyDevOrder", the choice of the
// option to start, and "BootCurrent" around the start.
#include "bootflow/NetworkBoot.h"

#include "bootflow/BootFlow.h"
#include "core/HookPoints.h"
#include "efi/RuntimeServices.h"
#include "tests/boot/LegacyMachine.h"

namespace {

// Builds a legacy machine with a BBS table, boot options and a device order, runs the network-boot
// flow and checks the resulting priorities and the entry booted. ListOptions stores the options,
// enumerates them and only then stores the order. When the flow reaches the legacy boot, NoteBoot
// records the entry and the value of "BootCurrent" at that moment, which cannot be seen afterwards
// because the flow deletes it. The last test reaches the same code through the stored "BootFlow"
// variable.
constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct BootSeen {
    int boots = 0;
    UINT16 entry = 0;
    Bytes bootCurrent;
};

// NoteBoot is a plain function without access to the fixture, so it reaches the running test's
// record through this pointer. SetUp must set it before anything boots.
BootSeen* Seen;

// The legacy BIOS boots: what "BootCurrent" says at that moment is what the loader would read.
VOID NoteBoot(VOID*, UINT16 bbsIndex) {
    Seen->boots++;
    Seen->entry = bbsIndex;
    // The buffer is larger than the two bytes expected, so a value of the wrong length is captured
    // as it is and fails the comparison. GetVariable updates size to the real length.
    UINT8 value[8] = {};
    UINTN size = sizeof(value);
    UINT32 attributes = 0;
    EFI_STATUS status = RuntimeServices->GetVariable(u"BootCurrent", &EFI_GLOBAL_VARIABLE,
                                                     &attributes, &size, value);
    Seen->bootCurrent = EFI_ERROR(status) ? Bytes{} : Bytes(value, value + size);
}

class NetworkBootTest : public LegacyMachineTest {
protected:
    void SetUp() override {
        LegacyMachineTest::SetUp();
        Seen = &seen_;
        standIn_->booted = NoteBoot;
        // Each call gives a table index, a device class and a starting priority. The ordinary
        // starting values differ from what the flow should assign, so an untouched entry stands
        // out; 20 and 21 start with reserved values.
        Device(5, BBS_EMBED_NETWORK, 9);
        Device(3, BBS_HARDDISK, 7);
        Device(4, BBS_HARDDISK, 8);
        Device(7, BBS_HARDDISK, 6);
        Device(9, BBS_CDROM, 5);
        Device(20, BBS_BEV_DEVICE, BBS_LOWEST_PRIORITY);
        Device(21, BBS_FLOPPY, BBS_UNPRIORITIZED_ENTRY);
    }

    // Lists the options as the boot manager would, then stores the legacy order: the maintenance
    // would otherwise drop the records no option takes.
    void ListOptions(const std::vector<std::pair<uint16_t, Bytes>>& options, const Bytes& order) {
        Slots numbers;
        for (const auto& [number, path] : options) {
            StoreBootOption(number, u"Option", path);
            numbers.push_back(number);
        }
        StoreBootOrder(numbers);
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        // An empty order stores nothing, which is how a test runs without the variable.
        if (!order.empty()) {
            StoreLegacyOrder(order);
        }
    }
    std::vector<uint16_t> Priorities(const std::vector<size_t>& entries) {
        std::vector<uint16_t> priorities;
        for (size_t index : entries) {
            priorities.push_back(Priority(index));
        }
        return priorities;
    }

    // A path with a single PCI node and no BBS node, so the option names no legacy device class.
    const Bytes file_ = MakeDevicePath({PciNode(1, 0)});
    // Hard disks, CD-ROM, an empty floppy record, network, a disabled disk and an index beyond
    // the table.
    const Bytes order_ =
        Join({OrderRecord(BBS_HARDDISK, {3, 4}), OrderRecord(BBS_CDROM, {9}),
              OrderRecord(BBS_FLOPPY, {}), OrderRecord(BBS_EMBED_NETWORK, {5}),
              OrderRecord(BBS_HARDDISK, {0xFF07}), OrderRecord(BBS_HARDDISK, {0x0105})});
    // The network device comes first and the expected lists follow this order. Entry 22 is not set
    // up in SetUp, so it shows what happens to an unused slot.
    const std::vector<size_t> entries_ = {5, 3, 4, 7, 9, 20, 21, 22};
    BootSeen seen_;
};

TEST_F(NetworkBootTest, ClassesGetPrioritiesInFlowOrderAndTheNetworkOptionStarts) {
    InstallBios();
    ListOptions({{1, file_}, {2, BbsPath(BBS_EMBED_NETWORK)}, {3, BbsPath(BBS_HARDDISK)}}, order_);
    EXPECT_EQ(BootFromNetwork(nullptr), EFI_SUCCESS);
    // Network 0; the disks' records 1, 2 (disabled, nothing set) and 3 (beyond the table); the
    // empty floppy record 4; the CD-ROM 5. The others may not boot; 0xFFFD and 0xFFFF stay.
    EXPECT_EQ(Priorities(entries_),
              (std::vector<uint16_t>{0, 1, 1, BBS_DO_NOT_BOOT_FROM, 5, BBS_LOWEST_PRIORITY,
                                     BBS_DO_NOT_BOOT_FROM, BBS_IGNORE_ENTRY}));
    EXPECT_EQ(seen_.boots, 1);
    EXPECT_EQ(seen_.entry, 5);
    EXPECT_EQ(seen_.bootCurrent, Le16(2));
    EXPECT_FALSE(Stored(u"BootCurrent", EFI_GLOBAL_VARIABLE)) << "deleted after the start";
}

TEST_F(NetworkBootTest, WithoutNetworkOptionTheLastOptionStarts) {
    InstallBios();
    // The last option in the order is number 4, a hard disk. Its class lists disks 3 and 4, so
    // entry 3 boots and "BootCurrent" holds 4.
    ListOptions({{1, BbsPath(BBS_CDROM)}, {2, file_}, {4, BbsPath(BBS_HARDDISK)}}, order_);
    EXPECT_EQ(BootFromNetwork(nullptr), EFI_SUCCESS);
    EXPECT_EQ(seen_.boots, 1);
    EXPECT_EQ(seen_.entry, 3) << "the first disk of the class";
    EXPECT_EQ(seen_.bootCurrent, Le16(4));
}

TEST_F(NetworkBootTest, MissingPiecesEndTheFlowQuietly) {
    struct Case {
        const char* what;
        bool bios;
        bool options;
        bool order;
        bool barred;
    };
    // The last flag says whether disk 3 ends up barred from booting. Without a legacy BIOS the
    // table is left alone; with one, the priorities are reset even though nothing boots.
    const Case cases[] = {
        {"no legacy BIOS", false, true, true, false},
        {"no boot option", true, false, true, true},
        {"no LegacyDevOrder", true, true, false, true},
    };
    // The rows share one machine: the legacy BIOS, once there, stays.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        if (row.bios && LegacyBios == nullptr) {
            InstallBios();
        }
        // What the previous row listed is released and its variables deleted, by writing them with
        // size 0, so that each row has just the pieces it names.
        ReleaseBootOptions();
        for (const char16_t* name : {u"Boot0001", u"BootOrder"}) {
            (void)RuntimeServices->SetVariable(name, &EFI_GLOBAL_VARIABLE, 0, 0, nullptr);
        }
        (void)RuntimeServices->SetVariable(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, 0, 0,
                                           nullptr);
        // Back to 7, or the barring done by one row would be taken for the result of the next.
        Entry(3).BootPriority = 7;
        if (row.options) {
            ListOptions({{1, file_}}, {});
        }
        if (row.order) {
            StoreLegacyOrder(order_);
        }
        EXPECT_EQ(BootFromNetwork(nullptr), EFI_SUCCESS);
        EXPECT_EQ(seen_.boots, 0);
        EXPECT_FALSE(Stored(u"BootCurrent", EFI_GLOBAL_VARIABLE));
        EXPECT_EQ(Priority(3), row.barred ? BBS_DO_NOT_BOOT_FROM : 7);
    }
}

TEST_F(NetworkBootTest, MalformedOrderIsReadUpToWhereItBreaks) {
    InstallBios();
    struct Case {
        const char* what;
        Bytes order;
        std::vector<uint16_t> priorities;
    };
    const uint16_t barred = BBS_DO_NOT_BOOT_FROM;
    // A record is a 32-bit device class, a 16-bit length and 16-bit slots, all little-endian. The
    // first row's second record claims length 10 with one slot behind it, so disk 3 stays barred
    // while the network record before it counts. An odd length at the front stops the reading, so
    // even the valid network record after it is lost. Slots beyond the table are skipped without
    // ending the record, so disk 4 still gets its priority.
    const Case cases[] = {
        {"a record running past the value",
         Join({OrderRecord(BBS_EMBED_NETWORK, {5}), {2, 0, 0, 0, 10, 0, 3, 0}}),
         {0, barred, barred, barred, barred}},
        {"an odd length first",
         Join({{2, 0, 0, 0, 3, 0, 3, 0, 0}, OrderRecord(BBS_EMBED_NETWORK, {5})}),
         {barred, barred, barred, barred, barred}},
        {"a header cut short",
         Join({OrderRecord(BBS_CDROM, {9}), {6, 0}}),
         {barred, barred, barred, barred, 0}},
        {"slots beyond the table",
         OrderRecord(BBS_HARDDISK, {0x0100, 0xFFFF, 4}),
         {barred, barred, 0, barred, barred}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ReleaseBootOptions();
        for (size_t index : {5, 3, 4, 7, 9}) {
            // 50 appears in no expected list, so an entry the flow fails to reset shows up as a
            // mismatch.
            Entry(index).BootPriority = 50;
        }
        ListOptions({{1, file_}}, row.order);
        EXPECT_EQ(BootFromNetwork(nullptr), EFI_SUCCESS);
        EXPECT_EQ(Priorities({5, 3, 4, 7, 9}), row.priorities);
    }
}

TEST_F(NetworkBootTest, TheFlowTableRunsItThroughItsHookPoint) {
    InstallBios();
    ListOptions({{2, BbsPath(BBS_EMBED_NETWORK)}}, order_);
    UINT32 flow = BOOT_FLOW_NETWORK_BOOT;
    // The flow number is stored as the four raw bytes of the UINT32, the form in which "BootFlow"
    // is kept.
    Store(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, kBsRt,
          Bytes{reinterpret_cast<uint8_t*>(&flow), reinterpret_cast<uint8_t*>(&flow) + 4});
    EXPECT_EQ(RunBootFlow(), EFI_SUCCESS);
    EXPECT_EQ(seen_.boots, 1);
    EXPECT_EQ(seen_.entry, 5);
}

} // namespace
