/*
 * Builds emulated disks from images held in memory and reaches them as a boot manager would,
 * through handles, device paths and the block, disk and file-system protocols. Adding a disk
 * creates a handle for it and one for each partition, and puts a file system on each FAT volume
 * found. Small helpers assemble the expected device paths byte by byte, so the paths under test
 * are compared with independent data. The fixture owns the storage, which must be made after the
 * firmware and released before it, because its handles live in the firmware's protocol database.
 */
#include "platform/host/Storage.h"

#include "efi/BlockIo.h"
#include "efi/DevicePath.h"
#include "efi/DiskIo.h"
#include "efi/SimpleFileSystem.h"
#include "platform/host/ProtocolDatabase.h"
#include "tests/support/DiskImages.h"
#include "tests/support/HostTest.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the value in the host's byte order, so the result is little-endian because the host is.
// The type sets the width, which is why literals are passed with an explicit one:
// Little<uint16_t>(0) gives two bytes, a plain 0 would give four.
template <typename T> Bytes Little(T value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Appends the parts without padding, as device-path nodes are packed.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// The payload is the ACPI hardware id followed by the unique id, 32 bits each.
DevicePathBytes RootNode() {
    return DevicePathNode(ACPI_DEVICE_PATH, ACPI_DP,
                          Join({Little<uint32_t>(0x0A0341D0), Little<uint32_t>(0)}));
}

// Port, port-multiplier port and logical unit, 16 bits each, so 6 bytes of payload. Only the port
// differs between the disks in these tests.
DevicePathBytes SataNode(uint16_t port) {
    return DevicePathNode(MESSAGING_DEVICE_PATH, MSG_SATA_DP,
                          Join({Little(port), Little<uint16_t>(0xFFFF), Little<uint16_t>(0)}));
}

// Two single bytes: the port on the parent and the interface number.
DevicePathBytes UsbNode(uint8_t port) {
    return DevicePathNode(MESSAGING_DEVICE_PATH, MSG_USB_DP, {port, 0});
}

// A 32-bit namespace number followed at once by the 64-bit identifier, 12 bytes together; a plain
// structure would put 4 bytes of padding between them.
DevicePathBytes NvmeNode(uint64_t eui) {
    return DevicePathNode(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP,
                          Join({Little<uint32_t>(1), Little(eui)}));
}

// Copies the node whole, header included. The other helpers pass only a payload and leave the
// header to DevicePathNode.
DevicePathBytes HardDriveNode(const HARDDRIVE_DEVICE_PATH& node) {
    DevicePathBytes bytes(sizeof(node));
    std::memcpy(bytes.data(), &node, sizeof(node));
    return bytes;
}

// The short-form path a boot option keeps for a GPT partition: its hard-drive node and a file.
HARDDRIVE_DEVICE_PATH GptNode(uint32_t number, uint64_t start, uint64_t size, const char* guid) {
    HARDDRIVE_DEVICE_PATH node{};
    // The length field is two bytes, low byte first, and covers the header as well. The node is
    // smaller than 256 bytes, so the high byte is 0.
    node.Header = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, {sizeof(node), 0}};
    node.PartitionNumber = number;
    node.PartitionStart = start;
    node.PartitionSize = size;
    // For a GPT partition the signature is the partition's own GUID, so the node identifies it on
    // whatever controller the disk hangs. Start and size are in blocks.
    EFI_GUID signature = GuidFromText(guid);
    std::memcpy(node.Signature, &signature, sizeof(signature));
    node.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    node.SignatureType = SIGNATURE_TYPE_GUID;
    return node;
}

// Disks are made once; every test gets its own copies.
const Bytes& BootDisk() {
    static const Bytes image = MakeBootDisk("boot file", "os loader");
    return image;
}

// A FAT12 volume without a partition table, as on a floppy, so the file system belongs on the
// disk's own handle.
const Bytes& UsbStick() {
    static const Bytes image = MakeFatImage(12, {{"EFI/BOOT/BOOTX64.EFI", "stick boot"}}, "STICK");
    return image;
}

const Bytes& MbrDisk() {
    // Two partitions in an MBR, of 32768 and 2048 blocks. Only the first holds a FAT volume; the
    // second has no contents, to show that a partition without a file system gets none.
    static const Bytes image = MakeMbrDisk(
        {{"0700", "", 32768, MakeFatImage(16, {{"data.txt", "mbr data"}})}, {"8300", "", 2048, {}}},
        0xA1B2C3D4);
    return image;
}

class StorageTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Needs the protocol database, which exists only after the base class has set up the
        // firmware.
        storage = std::make_unique<host::Storage>(firmware().protocols());
    }

    // The storage goes before the firmware whose handles it filled.
    void TearDown() override {
        storage.reset();
        HostTest::TearDown();
    }

    // Gives null when the handle does not carry the protocol, so a test can check for absence as
    // well as use the result. The interface stays the property of whoever installed it.
    template <typename T> T* Protocol(EFI_HANDLE handle, const EFI_GUID& guid) {
        VOID* interface = nullptr;
        if (firmware().bootServices()->HandleProtocol(handle, &guid, &interface) != EFI_SUCCESS) {
            return nullptr;
        }
        return static_cast<T*>(interface);
    }

    // Returns the path as bytes, so two paths can be compared with == and cut apart by offset.
    DevicePathBytes PathOf(EFI_HANDLE handle) {
        return ReadDevicePath(
            Protocol<EFI_DEVICE_PATH_PROTOCOL>(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
    }

    // Opens the volume anew on each call, so it sees the medium as it is at that moment. Failures
    // come back as text in angle brackets, which lets a test expect a failure in the same way as
    // file contents. At most 256 bytes are read, more than the test files hold.
    std::string ReadFile(EFI_HANDLE handle, const std::u16string& path) {
        auto* fileSystem =
            Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);
        EFI_FILE_PROTOCOL* root = nullptr;
        EFI_FILE_PROTOCOL* file = nullptr;
        if (fileSystem == nullptr || fileSystem->OpenVolume(fileSystem, &root) != EFI_SUCCESS) {
            return "<no volume>";
        }
        EFI_STATUS status = root->Open(root, &file, path.c_str(), EFI_FILE_MODE_READ, 0);
        // The root is closed before the file is read: an open file does not depend on the handle
        // it was opened from.
        root->Close(root);
        if (status != EFI_SUCCESS) {
            return "<not found>";
        }
        char buffer[256];
        UINTN size = sizeof(buffer);
        // The size goes in as the room in the buffer and comes back as the bytes read. The string
        // is built from that count, as the file data has no terminator.
        status = file->Read(file, &size, buffer);
        file->Close(file);
        return status == EFI_SUCCESS ? std::string(buffer, size) : "<read failed>";
    }

    std::unique_ptr<host::Storage> storage;
};

TEST_F(StorageTest, DisksHangOffTheirControllersBelowThePciRoot) {
    host::StorageDevice sata = storage->addDisk(host::STORAGE_SATA, BootDisk());
    host::StorageDevice second = storage->addDisk(host::STORAGE_SATA, MbrDisk());
    host::StorageDevice nvme = storage->addDisk(host::STORAGE_NVME, MbrDisk());
    host::StorageDevice usb = storage->addDisk(host::STORAGE_USB, UsbStick(), true);
    struct Case {
        const char* name;
        EFI_HANDLE handle;
        DevicePathBytes path;
    };
    // Port numbers count per controller: the second SATA disk gets port 1, while the first USB
    // disk starts at 0 again. The NVMe disk has two PCI nodes, since its controller sits behind a
    // bridge. A partition's path is that of its disk with a hard-drive node added.
    const Case cases[] = {
        {"root bridge", storage->rootBridge(), MakeDevicePath({RootNode()})},
        {"SATA port 0", sata.disk, MakeDevicePath({RootNode(), PciNode(0x1F, 2), SataNode(0)})},
        {"SATA port 1", second.disk, MakeDevicePath({RootNode(), PciNode(0x1F, 2), SataNode(1)})},
        {"NVMe namespace", nvme.disk,
         MakeDevicePath(
             {RootNode(), PciNode(0x1C, 0), PciNode(0, 0), NvmeNode(0x0025380000000001)})},
        {"USB port 0", usb.disk, MakeDevicePath({RootNode(), PciNode(0x14, 0), UsbNode(0)})},
        {"EFI system partition", sata.partitions.at(0),
         MakeDevicePath({RootNode(), PciNode(0x1F, 2), SataNode(0),
                         HardDriveNode(GptNode(1, 2048, 32768, BOOT_ESP_GUID))})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(PathOf(test.handle), test.path);
    }
}

TEST_F(StorageTest, FileSystemsSitOnFatPartitionsOrOnAWholeStick) {
    host::StorageDevice sata = storage->addDisk(host::STORAGE_SATA, BootDisk());
    host::StorageDevice nvme = storage->addDisk(host::STORAGE_NVME, MbrDisk());
    host::StorageDevice usb = storage->addDisk(host::STORAGE_USB, UsbStick(), true);
    ASSERT_EQ(sata.partitions.size(), 2u);
    // The list must hold exactly this one handle, so a file system wrongly put on the disk itself
    // or on the second partition would fail here too.
    EXPECT_EQ(sata.fileSystems, std::vector<EFI_HANDLE>{sata.partitions[0]});
    ASSERT_EQ(nvme.partitions.size(), 2u);
    EXPECT_EQ(nvme.fileSystems, std::vector<EFI_HANDLE>{nvme.partitions[0]});
    EXPECT_TRUE(usb.partitions.empty());
    EXPECT_EQ(usb.fileSystems, std::vector<EFI_HANDLE>{usb.disk});

    EXPECT_EQ(ReadFile(sata.partitions[0], u"\\EFI\\BOOT\\BOOTX64.EFI"), "boot file");
    EXPECT_EQ(ReadFile(sata.partitions[0], u"\\EFI\\TestOS\\OsLoader.efi"), "os loader");
    // The image was made with data.txt in lower case; names are matched without regard to case, as
    // FAT requires.
    EXPECT_EQ(ReadFile(nvme.partitions[0], u"\\DATA.TXT"), "mbr data");
    EXPECT_EQ(ReadFile(usb.disk, u"\\efi\\boot\\bootx64.efi"), "stick boot");
}

TEST_F(StorageTest, MediaTellsRemovableDisksAndPartitionsApart) {
    host::StorageDevice sata = storage->addDisk(host::STORAGE_SATA, BootDisk());
    host::StorageDevice usb = storage->addDisk(host::STORAGE_USB, UsbStick(), true);
    struct Case {
        const char* name;
        EFI_HANDLE handle;
        BOOLEAN removable;
        BOOLEAN partition;
        EFI_LBA lastBlock;
    };
    // LastBlock is an address, one less than the number of blocks: 32768 blocks end at 32767, 2048
    // at 2047 and the stick's 2880 at 2879. A partition counts from its own start, not from that
    // of the disk.
    const Case cases[] = {
        {"fixed disk", sata.disk, FALSE, FALSE, BootDisk().size() / 512 - 1},
        {"its system partition", sata.partitions[0], FALSE, TRUE, 32767},
        {"its data partition", sata.partitions[1], FALSE, TRUE, 2047},
        {"USB stick", usb.disk, TRUE, FALSE, 2879},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto* blockIo = Protocol<EFI_BLOCK_IO_PROTOCOL>(test.handle, EFI_BLOCK_IO_PROTOCOL_GUID);
        ASSERT_NE(blockIo, nullptr);
        EXPECT_EQ(blockIo->Media->RemovableMedia, test.removable);
        EXPECT_EQ(blockIo->Media->LogicalPartition, test.partition);
        EXPECT_EQ(blockIo->Media->MediaPresent, TRUE);
        EXPECT_EQ(blockIo->Media->BlockSize, 512u);
        EXPECT_EQ(blockIo->Media->LastBlock, test.lastBlock);
        EXPECT_NE(Protocol<EFI_DISK_IO_PROTOCOL>(test.handle, EFI_DISK_IO_PROTOCOL_GUID), nullptr);
    }
}

// What the boot manager does with a short-form path: find the partition whose last node is the
// same hard-drive node, then the file system under the full path.
TEST_F(StorageTest, ShortFormHardDrivePathFindsThePartitionAndItsFileSystem) {
    // Added first, so the search also meets a disk and partitions that must not match.
    storage->addDisk(host::STORAGE_NVME, MbrDisk());
    host::StorageDevice sata = storage->addDisk(host::STORAGE_SATA, BootDisk());
    HARDDRIVE_DEVICE_PATH wanted = GptNode(1, 2048, 32768, BOOT_ESP_GUID);
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    ASSERT_EQ(firmware().bootServices()->LocateHandleBuffer(ByProtocol, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                            nullptr, &count, &handles),
              EFI_SUCCESS);
    std::vector<EFI_HANDLE> matches;
    for (UINTN i = 0; i < count; i++) {
        DevicePathBytes path = PathOf(handles[i]);
        // The path must have room for the wanted node and the 4-byte end node; on a shorter one
        // the iterators below would point before its beginning.
        if (path.size() < sizeof(wanted) + 4) {
            continue;
        }
        // Compares the bytes just in front of the end node, which are the last real node of the
        // path. Number, start, size and signature must therefore agree together.
        if (DevicePathBytes(path.end() - 4 - sizeof(wanted), path.end() - 4) ==
            HardDriveNode(wanted)) {
            matches.push_back(handles[i]);
        }
    }
    // LocateHandleBuffer allocates the array and leaves it to the caller to free; the handles in
    // it are not affected.
    firmware().bootServices()->FreePool(handles);
    ASSERT_EQ(matches, std::vector<EFI_HANDLE>{sata.partitions[0]});

    DevicePathBytes full = PathOf(matches[0]);
    // Cuts off the 4-byte end node, because a path stops there and a file node behind it would not
    // be seen. MakeDevicePath adds a new end after the file.
    full.resize(full.size() - 4);
    DevicePathBytes file = FilePathNode(u"\\EFI\\TestOS\\OsLoader.efi");
    full = MakeDevicePath({full, file});
    // Points into full, which must therefore outlive it and not be resized from here on.
    EFI_DEVICE_PATH_PROTOCOL* remaining = AsDevicePath(full);
    EFI_HANDLE device = nullptr;
    ASSERT_EQ(firmware().bootServices()->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                          &remaining, &device),
              EFI_SUCCESS);
    EXPECT_EQ(device, sata.partitions[0]);
    // The call moves the pointer past the part that matched the partition, so what is left is the
    // file node and the end node. That remainder is what tells a boot manager which file to load
    // from the device.
    EXPECT_EQ(ReadDevicePath(remaining), MakeDevicePath({file}));
    EXPECT_EQ(ReadFile(device, u"\\EFI\\TestOS\\OsLoader.efi"), "os loader");
}

TEST_F(StorageTest, PathOfAWholeStickNamesItsFileSystem) {
    host::StorageDevice usb = storage->addDisk(host::STORAGE_USB, UsbStick(), true);
    DevicePathBytes path = PathOf(usb.disk);
    EFI_DEVICE_PATH_PROTOCOL* remaining = AsDevicePath(path);
    EFI_HANDLE device = nullptr;
    ASSERT_EQ(firmware().bootServices()->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                          &remaining, &device),
              EFI_SUCCESS);
    EXPECT_EQ(device, usb.disk);
    // The disk's path matched completely, so the pointer has moved on to the end node and no file
    // is named.
    EXPECT_EQ(remaining->Type, END_DEVICE_PATH_TYPE);
    EXPECT_EQ(ReadFile(device, u"\\EFI\\BOOT\\BOOTX64.EFI"), "stick boot");
}

TEST_F(StorageTest, PartitionBlockIoStaysInsideThePartition) {
    host::StorageDevice sata = storage->addDisk(host::STORAGE_SATA, BootDisk());
    auto* blockIo = Protocol<EFI_BLOCK_IO_PROTOCOL>(sata.partitions[0], EFI_BLOCK_IO_PROTOCOL_GUID);
    auto* diskIo = Protocol<EFI_DISK_IO_PROTOCOL>(sata.partitions[0], EFI_DISK_IO_PROTOCOL_GUID);
    // Taken from the medium itself, so the rows below fail only for the reason they name.
    UINT32 media = blockIo->Media->MediaId;
    struct Case {
        const char* name;
        UINT32 mediaId;
        EFI_LBA lba;
        UINTN size;
        EFI_STATUS status;
    };
    // Block 32767 is the last one. Reading 1024 bytes from there would need block 32768 too, which
    // lies in the partition or not only by the disk's count, so it has to be refused. A size of
    // 100 is no multiple of the 512-byte block and has a status of its own.
    const Case cases[] = {
        {"first block", media, 0, 512, EFI_SUCCESS},
        {"last block", media, 32767, 512, EFI_SUCCESS},
        {"past the last block", media, 32768, 512, EFI_INVALID_PARAMETER},
        {"running over the end", media, 32767, 1024, EFI_INVALID_PARAMETER},
        {"part of a block", media, 0, 100, EFI_BAD_BUFFER_SIZE},
        {"another media id", media + 1, 0, 512, EFI_MEDIA_CHANGED},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<uint8_t> buffer(test.size);
        EXPECT_EQ(blockIo->ReadBlocks(blockIo, test.mediaId, test.lba, test.size, buffer.data()),
                  test.status);
    }
    // Block 0 of the partition is the FAT boot sector, at block 2048 of the disk.
    uint8_t sector[512];
    ASSERT_EQ(blockIo->ReadBlocks(blockIo, media, 0, sizeof(sector), sector), EFI_SUCCESS);
    EXPECT_EQ(std::memcmp(sector, BootDisk().data() + 2048 * 512, sizeof(sector)), 0);
    uint8_t signature[2];
    // Disk I/O takes a byte offset and any length, so the two signature bytes at the end of the
    // boot sector can be read alone.
    ASSERT_EQ(diskIo->ReadDisk(diskIo, media, 510, 2, signature), EFI_SUCCESS);
    EXPECT_EQ(signature[0], 0x55);
    EXPECT_EQ(signature[1], 0xAA);
    // The offset is the partition's last byte, 16777215, so the second byte asked for would
    // already lie outside.
    EXPECT_EQ(diskIo->ReadDisk(diskIo, media, 32768 * 512 - 1, 2, signature),
              EFI_INVALID_PARAMETER);
}

TEST_F(StorageTest, PulledStickHasNoMediaAndItsFileSystemFails) {
    host::StorageDevice usb = storage->addDisk(host::STORAGE_USB, UsbStick(), true);
    usb.device->removeMedia();
    auto* blockIo = Protocol<EFI_BLOCK_IO_PROTOCOL>(usb.disk, EFI_BLOCK_IO_PROTOCOL_GUID);
    uint8_t sector[512];
    EXPECT_EQ(blockIo->Media->MediaPresent, FALSE);
    // Uses the current media id, so that the status reports the missing medium and not a changed
    // one.
    EXPECT_EQ(blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, 512, sector), EFI_NO_MEDIA);
    EXPECT_EQ(ReadFile(usb.disk, u"\\EFI\\BOOT\\BOOTX64.EFI"), "<no volume>");
    // The handle and its protocols stay in place while the stick is out, so the same handle serves
    // files again once a medium is back.
    usb.device->insertMedia(UsbStick());
    EXPECT_EQ(ReadFile(usb.disk, u"\\EFI\\BOOT\\BOOTX64.EFI"), "stick boot");
}

TEST_F(StorageTest, StorageTakesItsHandlesWithIt) {
    // Counted after SetUp, so the root bridge made along with the storage is already included.
    size_t before = firmware().protocols().handleCount();
    storage->addDisk(host::STORAGE_SATA, BootDisk());
    storage->addDisk(host::STORAGE_USB, UsbStick(), true);
    EXPECT_GT(firmware().protocols().handleCount(), before);
    storage.reset();
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // No block device is left, so the call finds nothing and there is no buffer to free.
    EXPECT_EQ(firmware().bootServices()->LocateHandleBuffer(ByProtocol, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                            nullptr, &count, &handles),
              EFI_NOT_FOUND);
    // One handle fewer than at the start, since the root bridge goes together with the disks and
    // partitions.
    EXPECT_EQ(firmware().protocols().handleCount(), before - 1);
}

} // namespace
