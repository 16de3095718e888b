// Whole boots from the host machine's disks: the project's test loader, a real PE32+ image, is
// stored on FAT volumes of GPT, MBR and unpartitioned disks and started through StartBootOption,
// ExpandHardDrivePath and StartFileOnAnyFileSystem. The loader prints the paths and options it
// was handed and leaves with the status its options name.
#include "boot/BootStart.h"

#include "console/ScreenBuffer.h"
#include "core/Memory.h"
#include "platform/host/Storage.h"
#include "platform/host/TextConsole.h"
#include "tests/platform/TestLoaderFile.h"
#include "tests/support/DiskImages.h"
#include "tests/support/HostTest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A signature that the cases below expect no partition to carry.
constexpr const char* OTHER_GUID = "11111111-2222-4333-8444-555555555555";
// Written to the MBR disk and repeated in the nodes that should match it.
constexpr uint32_t MBR_SIGNATURE = 0xA1B2C3D4;

// The file is read once and copied out as text, the form the image builders take for file
// contents. An empty string means that the loader was not found, which SetUp checks.
std::string Loader() {
    static const Bytes file = test_loader::ReadTestLoader();
    return std::string(file.begin(), file.end());
}

// Disks are made once (by mkfs.fat, mtools and sgdisk); every test gets its own copies.
const Bytes& BootDisk() {
    static const Bytes image = MakeBootDisk(Loader(), Loader());
    return image;
}

// A mountable volume without a loader: it counts as a start attempt, and that attempt fails.
const Bytes& EmptyStick() {
    static const Bytes image = MakeFatImage(12, {{"README.TXT", "nothing to boot"}}, "EMPTY");
    return image;
}

// Holds the loader under the removable-media name and under an operating system's own path, so
// both ways of starting can be tried on one stick.
const Bytes& BootStick() {
    static const Bytes image = MakeFatImage(
        12, {{"EFI/BOOT/BOOTX64.EFI", Loader()}, {"EFI/TestOS/OsLoader.efi", Loader()}}, "STICK");
    return image;
}

// Its one partition holds the removable-media file alone, so a boot by partition node must arrive
// at that name.
const Bytes& MbrDisk() {
    static const Bytes image =
        MakeMbrDisk({{"0700", "", 32768, MakeFatImage(16, {{"EFI/BOOT/BOOTX64.EFI", Loader()}})}},
                    MBR_SIGNATURE);
    return image;
}

// Builds the hard-drive node of a short-form path. Start and size are the same for every number,
// so the node for partition 2 carries partition 1's place. Expansion has to find it by number and
// signature all the same.
HARDDRIVE_DEVICE_PATH GptNode(uint32_t number, const char* guid) {
    HARDDRIVE_DEVICE_PATH node{};
    node.Header = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, {sizeof(node), 0}};
    node.PartitionNumber = number;
    node.PartitionStart = 2048;
    node.PartitionSize = 32768;
    EFI_GUID signature = GuidFromText(guid);
    std::memcpy(node.Signature, &signature, sizeof(signature));
    node.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    node.SignatureType = SIGNATURE_TYPE_GUID;
    return node;
}

// Starts from the GPT node and replaces what differs. The whole signature field is zeroed first
// because the MBR signature fills only its first 4 bytes; otherwise parts of the GUID would stay
// behind it.
HARDDRIVE_DEVICE_PATH MbrNode(uint32_t number, uint32_t signature) {
    HARDDRIVE_DEVICE_PATH node = GptNode(number, OTHER_GUID);
    std::memset(node.Signature, 0, sizeof(node.Signature));
    std::memcpy(node.Signature, &signature, sizeof(signature));
    node.MBRType = MBR_TYPE_PCAT;
    node.SignatureType = SIGNATURE_TYPE_MBR;
    return node;
}

// The node's raw bytes without an end node, ready to be joined by MakeDevicePath.
DevicePathBytes Node(const HARDDRIVE_DEVICE_PATH& node) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&node);
    return DevicePathBytes(bytes, bytes + sizeof(node));
}

// Cuts the 4-byte end node off so that more nodes can follow. The path must be a complete one.
DevicePathBytes WithoutEnd(DevicePathBytes path) {
    path.resize(path.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL));
    return path;
}

// The context is the fixture's counter, which rises once for each signal of the ready-to-boot
// group.
VOID EFIAPI CountReadyToBoot(EFI_EVENT, VOID* context) {
    ++*static_cast<int*>(context);
}

// Puts simulated disks behind the firmware and counts ready-to-boot signals, which the tests read
// as the number of start attempts.
class BootStartDiskTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_FALSE(Loader().empty()) << "TestLoader.efi is missing from BOOTMGR_BUILD_DIR; "
                                          "build the test_loader target";
        storage = std::make_unique<host::Storage>(firmware().protocols());
        ASSERT_EQ(firmware().bootServices()->CreateEventEx(
                      EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, &readyToBootCount,
                      &EFI_EVENT_GROUP_READY_TO_BOOT, &readyToBoot_),
                  EFI_SUCCESS);
        // Taken last, after the storage and the event have been created, so that they belong to
        // the starting state.
        MarkPool();
    }

    // The storage goes before the firmware whose handles it filled.
    void TearDown() override {
        firmware().bootServices()->CloseEvent(readyToBoot_);
        storage.reset();
        HostTest::TearDown();
    }

    // The full path of a handle, end node included; strip it with WithoutEnd before adding nodes.
    DevicePathBytes PathOf(EFI_HANDLE handle) {
        VOID* path = nullptr;
        firmware().bootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path);
        return ReadDevicePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path));
    }

    // Everything written to the console, as text.
    std::string ConsoleOutput() {
        std::string output;
        for (const host::ConsoleCall& call : firmware().console().calls()) {
            if (call.kind == host::ConsoleCallKind::OutputString) {
                output += ToUtf8(call.text.c_str());
            }
        }
        return output;
    }

    // Both arguments are copies that live until the call returns, which gives StartBootOption
    // writable buffers. The size is in bytes and includes the terminator: "status=0" has 8
    // characters, so (8 + 1) * 2 = 18, and an empty string still passes 2.
    EFI_STATUS Start(DevicePathBytes path, std::u16string options) {
        return StartBootOption(AsDevicePath(path), options.data(),
                               static_cast<UINT32>((options.size() + 1) * sizeof(char16_t)));
    }

    std::unique_ptr<host::Storage> storage;
    int readyToBootCount = 0;

private:
    EFI_EVENT readyToBoot_ = nullptr;
};

// Neither path names a file, so the loader's own report of its file path shows which name was
// filled in.
TEST_F(BootStartDiskTest, APathToAWholeFileSystemBootsTheRemovableMediaFile) {
    host::StorageDevice stick = storage->addDisk(host::STORAGE_USB, BootStick(), true);
    host::StorageDevice disk = storage->addDisk(host::STORAGE_SATA, BootDisk());
    struct Case {
        const char* name;
        DevicePathBytes path;
    };
    const Case cases[] = {
        {"unpartitioned USB stick", PathOf(stick.disk)},
        {"EFI system partition", PathOf(disk.partitions.at(0))},
    };
    ExpectNoLeaks();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Without this the second case could pass on the output of the first.
        firmware().console().clearCalls();
        EXPECT_EQ(Start(test.path, u"status=0 removable"), EFI_SUCCESS);
        std::string output = ConsoleOutput();
        EXPECT_NE(output.find("TESTLOADER: file path \\EFI\\BOOT\\BOOTX64.EFI"), std::string::npos)
            << output;
        EXPECT_NE(output.find("TESTLOADER: load options status=0 removable"), std::string::npos);
    }
}

TEST_F(BootStartDiskTest, AShortFormHardDrivePathBootsThroughItsPartition) {
    // The MBR disk comes first and also has a partition 1, so matching on the number alone would
    // pick the wrong disk.
    storage->addDisk(host::STORAGE_SATA, MbrDisk());
    storage->addDisk(host::STORAGE_SATA, BootDisk());
    ExpectNoLeaks();
    DevicePathBytes path = MakeDevicePath(
        {Node(GptNode(1, BOOT_ESP_GUID)), FilePathNode(u"\\EFI\\TestOS\\OsLoader.efi")});
    EXPECT_EQ(Start(path, u"status=0"), EFI_SUCCESS);
    // The loader reports the expanded path, not the short one it was started with. 0x800 and
    // 0x8000 are the start 2048 and the size 32768, and the Sata node names the second disk.
    EXPECT_NE(ConsoleOutput().find(
                  "TESTLOADER: device path PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/"
                  "HD(1,GPT,0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30,0x800,0x8000)/"
                  "\\EFI\\TestOS\\OsLoader.efi"),
              std::string::npos)
        << ConsoleOutput();

    // The partition alone, without a file, falls back to the removable-media file on it.
    firmware().console().clearCalls();
    EXPECT_EQ(Start(MakeDevicePath({Node(MbrNode(1, MBR_SIGNATURE))}), u"status=0"), EFI_SUCCESS);
    EXPECT_NE(ConsoleOutput().find("file path \\EFI\\BOOT\\BOOTX64.EFI"), std::string::npos);
    // Two boots, one signal each: neither the expansion nor the fallback to the default file adds
    // another.
    EXPECT_EQ(readyToBootCount, 2);
}

TEST_F(BootStartDiskTest, ExpansionMatchesNumberSignatureTypeAndSignature) {
    host::StorageDevice mbr = storage->addDisk(host::STORAGE_SATA, MbrDisk());
    host::StorageDevice gpt = storage->addDisk(host::STORAGE_NVME, BootDisk());
    DevicePathBytes file = FilePathNode(u"\\A.EFI");
    // Number and signature bytes are those of the system partition; only the signature type is
    // wrong.
    HARDDRIVE_DEVICE_PATH gptAsMbr = GptNode(1, BOOT_ESP_GUID);
    gptAsMbr.SignatureType = SIGNATURE_TYPE_MBR;
    struct Case {
        const char* name;
        HARDDRIVE_DEVICE_PATH node;
        EFI_HANDLE partition;
    };
    // Each row that expects null is one field away from a node that matches. Partition 2 does
    // exist, for example, but not with the signature of partition 1.
    const Case cases[] = {
        {"GPT system partition", GptNode(1, BOOT_ESP_GUID), gpt.partitions.at(0)},
        {"GPT data partition", GptNode(2, BOOT_DATA_GUID), gpt.partitions.at(1)},
        {"MBR partition", MbrNode(1, MBR_SIGNATURE), mbr.partitions.at(0)},
        {"other partition number", GptNode(2, BOOT_ESP_GUID), nullptr},
        {"other signature", GptNode(1, OTHER_GUID), nullptr},
        {"other signature type", gptAsMbr, nullptr},
        {"other MBR signature", MbrNode(1, MBR_SIGNATURE + 1), nullptr},
    };
    ExpectNoLeaks();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DevicePathBytes shortPath = MakeDevicePath({Node(test.node), file});
        EFI_DEVICE_PATH_PROTOCOL* expanded = ExpandHardDrivePath(AsDevicePath(shortPath));
        if (test.partition == nullptr) {
            EXPECT_EQ(expanded, nullptr);
            continue;
        }
        ASSERT_NE(expanded, nullptr);
        // The hard-drive node is replaced by the partition's full path, and the file node behind
        // it is kept.
        EXPECT_EQ(ReadDevicePath(expanded),
                  MakeDevicePath({WithoutEnd(PathOf(test.partition)), file}));
        // The expanded path belongs to the caller and is freed here on each round, as the leak
        // check covers the whole loop.
        FreeAndClear(&expanded);
    }
}

TEST_F(BootStartDiskTest, AnAbsentPartitionFailsWithNotFound) {
    storage->addDisk(host::STORAGE_SATA, BootDisk());
    ExpectNoLeaks();
    struct Case {
        const char* name;
        DevicePathBytes path;
    };
    // The first two rows match no partition, one by its signature and one by its number. The third
    // finds the partition but not the file.
    const Case cases[] = {
        {"short path with a file",
         MakeDevicePath({Node(GptNode(1, OTHER_GUID)), FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI")})},
        {"short path alone", MakeDevicePath({Node(GptNode(3, BOOT_ESP_GUID))})},
        {"file missing on a whole-partition path",
         MakeDevicePath({Node(GptNode(1, BOOT_ESP_GUID)), FilePathNode(u"\\NOPE.EFI")})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        firmware().console().clearCalls();
        EXPECT_EQ(Start(test.path, u""), EFI_NOT_FOUND);
        // The system partition does hold the removable-media file, so this also shows that a path
        // naming a missing file does not fall back to it.
        EXPECT_EQ(ConsoleOutput().find("TESTLOADER"), std::string::npos);
    }
}

TEST_F(BootStartDiskTest, AFailingImageGetsTheBootManagerScreenRepainted) {
    storage->addDisk(host::STORAGE_USB, BootStick(), true);
    ASSERT_EQ(InitScreenBuffer(0x1F), EFI_SUCCESS);
    SelectTextMode();
    const char16_t mark[] = u"Boot Manager";
    // The terminator is left out: 13 characters in the array, 12 copied.
    std::copy(std::begin(mark), std::end(mark) - 1, LiveScreen->characters);
    FlushScreenRows(0, ScreenRows - 1);
    // Marked again because the screen buffer allocated above stays for the rest of the test.
    MarkPool();
    ExpectNoLeaks();

    EXPECT_EQ(StartFileOnAnyFileSystem(u"\\EFI\\TestOS\\OsLoader.efi"), EFI_SUCCESS);
    EXPECT_NE(firmware().console().rowText(0).substr(0, 12), u"Boot Manager")
        << "a successful return leaves the repaint to the caller";

    firmware().console().clearCalls();
    // The loader returns the status its options name, here 21, the code of EFI_ABORTED.
    EXPECT_EQ(
        Start(PathOf(storage->addDisk(host::STORAGE_USB, BootStick(), true).disk), u"status=21"),
        EFI_ABORTED);
    std::vector<std::string> calls = firmware().console().callTexts();
    auto clear = std::find(calls.begin(), calls.end(), "ClearScreen()");
    // Checked before the iterator is used, since the two lines below step back from it.
    ASSERT_NE(clear, calls.end());
    EXPECT_EQ(*(clear - 1), "SetAttribute(0x7F)");
    EXPECT_EQ(*(clear - 2), "EnableCursor(FALSE)");
    EXPECT_EQ(firmware().console().rowText(0).substr(0, 12), u"Boot Manager");
    // The clear ran with 0x7F, so 0x1F in this cell shows that the row was drawn from the screen
    // buffer afterwards.
    EXPECT_EQ(firmware().console().attributeAt(0, 0), 0x1F);
}

TEST_F(BootStartDiskTest, EveryFileSystemIsTriedUntilOneHoldsTheFile) {
    storage->addDisk(host::STORAGE_USB, EmptyStick(), true);
    storage->addDisk(host::STORAGE_USB, EmptyStick(), true);
    ExpectNoLeaks();
    EXPECT_EQ(StartFileOnAnyFileSystem(u"\\EFI\\TestOS\\OsLoader.efi"), EFI_NOT_FOUND);
    // Both sticks were tried, although neither holds the file.
    EXPECT_EQ(readyToBootCount, 2);

    // Added behind the two empty sticks, so the search must get past two failures: 2 + 1 = 3
    // attempts.
    storage->addDisk(host::STORAGE_USB, BootStick(), true);
    readyToBootCount = 0;
    EXPECT_EQ(StartFileOnAnyFileSystem(u"\\EFI\\TestOS\\OsLoader.efi"), EFI_SUCCESS);
    EXPECT_EQ(readyToBootCount, 3) << "one start attempt per file system";
    EXPECT_NE(ConsoleOutput().find("TESTLOADER: file path \\EFI\\TestOS\\OsLoader.efi"),
              std::string::npos);
}

// With no volume to try, the status differs from the EFI_NOT_FOUND of a search that tried some and
// failed, and nothing is signalled.
TEST_F(BootStartDiskTest, NoFileSystemAtAllIsUnsupported) {
    EXPECT_EQ(StartFileOnAnyFileSystem(u"\\EFI\\TestOS\\OsLoader.efi"), EFI_UNSUPPORTED);
    EXPECT_EQ(readyToBootCount, 0);
}

} // namespace
