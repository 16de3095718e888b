/*
 * Builds a tree of devices in the handle database: the root bridge at construction, then disks,
 * their partitions and the controllers they need. Disks come in through addDisk, which takes the
 * next index of the kind, finds or makes the controller, extends the controller's device path and
 * installs the disk; unless the disk is itself a FAT volume, addPartitions then does the same for
 * what the partition table lists. Each handle goes through install, which gives the database raw
 * pointers into a Node, and nodes_ keeps that Node alive until the destructor has uninstalled it.
 */
#include "platform/host/Storage.h"

#include "efi/BlockIo.h"
#include "efi/DevicePath.h"
#include "efi/DiskIo.h"
#include "efi/SimpleFileSystem.h"
#include "platform/host/FatalError.h"
#include "platform/host/ProtocolDatabase.h"

#include <cstring>

namespace host {

namespace {

using PathBytes = std::vector<uint8_t>;

// EISA id "PNP0A03", the PCI root bridge.
constexpr UINT32 PCI_ROOT_HID = 0x0A0341D0;
// Where the controllers sit on the board's bus, as on a common desktop chipset.
constexpr uint8_t SATA_DEVICE = 0x1F;
constexpr uint8_t SATA_FUNCTION = 2;
constexpr uint8_t ROOT_PORT_DEVICE = 0x1C;
constexpr uint8_t USB_DEVICE = 0x14;
constexpr UINT16 NO_PORT_MULTIPLIER = 0xFFFF;
constexpr UINT32 FIRST_NAMESPACE = 1;

// The node arrives by value, so the header is filled in on a copy. Its length is sizeof(node),
// which needs a packed struct without padding at the end: a PCI node gives 6 bytes, 4 of header
// and one each for function and device.
template <typename T> PathBytes NodeBytes(T node, uint8_t type, uint8_t subType) {
    node.Header.Type = type;
    node.Header.SubType = subType;
    SetDevicePathNodeLength(&node.Header, sizeof(node));
    PathBytes bytes(sizeof(node));
    std::memcpy(bytes.data(), &node, sizeof(node));
    return bytes;
}

PathBytes PciNode(uint8_t device, uint8_t function) {
    PCI_DEVICE_PATH node{};
    node.Device = device;
    node.Function = function;
    return NodeBytes(node, HARDWARE_DEVICE_PATH, HW_PCI_DP);
}

// `path` without its end node, then `node`, then an end node; an empty path is just the end.
PathBytes Append(const PathBytes& path, const PathBytes& node) {
    // The last 4 bytes are dropped as the end node without being looked at, so the path must be
    // complete or empty. The 16-byte root path plus a 6-byte PCI node gives 12 + 6 + 4 = 22 bytes.
    PathBytes joined(path.begin(), path.size() >= 4 ? path.end() - 4 : path.end());
    joined.insert(joined.end(), node.begin(), node.end());
    joined.insert(joined.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return joined;
}

PathBytes RootBridgePath() {
    ACPI_HID_DEVICE_PATH node{};
    node.HID = PCI_ROOT_HID;
    return Append({}, NodeBytes(node, ACPI_DEVICE_PATH, ACPI_DP));
}

// Mounts into a volume that is dropped on return, purely as a yes-or-no probe; install makes the
// file system that is served as an object of its own.
bool HasFatVolume(Disk& disk) {
    FatVolume volume;
    return MountFatVolume(disk.blockIo(), disk.diskIo(), &volume) == EFI_SUCCESS;
}

} // namespace

// Once installed, the path must not change, because the database holds a pointer to its bytes.
// Members are destroyed in reverse order, so fileSystem goes before the disk whose protocols it
// was given.
struct Storage::Node {
    PathBytes path;
    std::unique_ptr<Disk> disk;
    std::unique_ptr<FatFileSystem> fileSystem;
    EFI_HANDLE handle = nullptr;
    std::vector<InterfacePair> interfaces;
};

Storage::Storage(ProtocolDatabase& protocols) : protocols_(protocols) {
    rootPath_ = RootBridgePath();
    auto root = std::make_unique<Node>();
    root->path = rootPath_;
    rootBridge_ = install(std::move(root), false);
}

Storage::~Storage() {
    // Newest first, so partitions go before their disk and disks before their controller. The
    // nodes are freed only after this body, so the interfaces still exist while they are
    // uninstalled.
    for (auto node = nodes_.rbegin(); node != nodes_.rend(); ++node) {
        protocols_.uninstallMultipleProtocolInterfaces((*node)->handle, (*node)->interfaces);
    }
}

EFI_HANDLE Storage::install(std::unique_ptr<Node> node, bool withBlockIo) {
    node->interfaces.emplace_back(&EFI_DEVICE_PATH_PROTOCOL_GUID, node->path.data());
    if (withBlockIo) {
        node->interfaces.emplace_back(&EFI_BLOCK_IO_PROTOCOL_GUID, node->disk->blockIo());
        node->interfaces.emplace_back(&EFI_DISK_IO_PROTOCOL_GUID, node->disk->diskIo());
        // The probe runs before the installation, so a file system reaches the handle in the same
        // call as its block I/O.
        if (HasFatVolume(*node->disk)) {
            node->fileSystem =
                std::make_unique<FatFileSystem>(node->disk->blockIo(), node->disk->diskIo());
            node->interfaces.emplace_back(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                          node->fileSystem->protocol());
        }
    }
    if (protocols_.installMultipleProtocolInterfaces(&node->handle, node->interfaces) !=
        EFI_SUCCESS) {
        FatalError("storage: a device path is installed twice");
    }
    nodes_.push_back(std::move(node));
    return nodes_.back()->handle;
}

// The SATA and USB controllers are made with their first disk; each NVMe disk has a controller
// of its own behind a root port of its own.
EFI_HANDLE Storage::controllerFor(StorageKind kind, uint32_t index) {
    // Stays null for NVMe, so the early return below is not taken and each call makes a new
    // controller.
    EFI_HANDLE* shared = kind == STORAGE_SATA  ? &sataController_
                         : kind == STORAGE_USB ? &usbController_
                                               : nullptr;
    if (shared != nullptr && *shared != nullptr) {
        return *shared;
    }
    auto node = std::make_unique<Node>();
    if (kind == STORAGE_SATA) {
        node->path = Append(rootPath_, PciNode(SATA_DEVICE, SATA_FUNCTION));
    } else if (kind == STORAGE_USB) {
        node->path = Append(rootPath_, PciNode(USB_DEVICE, 0));
    } else {
        // The index becomes the function number of the root port: the second NVMe disk (index 1)
        // sits behind device 0x1C function 1, as device 0 function 0. The root port is only a node
        // in the path and gets no handle.
        node->path =
            Append(Append(rootPath_, PciNode(ROOT_PORT_DEVICE, static_cast<uint8_t>(index))),
                   PciNode(0, 0));
    }
    EFI_HANDLE handle = install(std::move(node), false);
    if (shared != nullptr) {
        *shared = handle;
    }
    return handle;
}

const PathBytes& Storage::pathOf(EFI_HANDLE handle) const {
    for (const auto& node : nodes_) {
        if (node->handle == handle) {
            return node->path;
        }
    }
    FatalError("storage: no node for a handle of its own");
}

PathBytes Storage::deviceNodeFor(StorageKind kind, uint32_t index) const {
    if (kind == STORAGE_SATA) {
        SATA_DEVICE_PATH node{};
        node.HBAPortNumber = static_cast<UINT16>(index);
        node.PortMultiplierPortNumber = NO_PORT_MULTIPLIER;
        return NodeBytes(node, MESSAGING_DEVICE_PATH, MSG_SATA_DP);
    }
    if (kind == STORAGE_USB) {
        USB_DEVICE_PATH node{};
        node.ParentPortNumber = static_cast<UINT8>(index);
        return NodeBytes(node, MESSAGING_DEVICE_PATH, MSG_USB_DP);
    }
    NVME_NAMESPACE_DEVICE_PATH node{};
    node.NamespaceId = FIRST_NAMESPACE;
    // Adding the index keeps the identifiers apart: the third disk (index 2) gets one ending in 3.
    node.NamespaceUuid = 0x0025380000000001ULL + index;
    return NodeBytes(node, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP);
}

StorageDevice Storage::addDisk(StorageKind kind, std::vector<uint8_t> image, bool removable,
                               uint32_t blockSize) {
    // Counted per kind, so the first USB disk gets port 0 even after two SATA disks.
    uint32_t index = nextIndex_[kind]++;
    EFI_HANDLE controller = controllerFor(kind, index);
    auto node = std::make_unique<Node>();
    node->path = Append(pathOf(controller), deviceNodeFor(kind, index));
    node->disk = std::make_unique<Disk>(std::move(image), DiskOptions{blockSize, removable, false});
    StorageDevice device;
    // install takes the node over, so these pointers are taken first. They stay good because the
    // Node and its Disk live on the heap and do not move when nodes_ grows.
    device.device = node->disk.get();
    PathBytes diskPath = node->path;
    Node* disk = node.get();
    device.disk = install(std::move(node), true);
    // A FAT boot sector ends with the same 55 AA signature as an MBR, so a partition scan here
    // could take boot code for table entries.
    if (disk->fileSystem != nullptr) {
        device.fileSystems.push_back(device.disk);
        return device;
    }
    addPartitions(diskPath, *device.device, &device);
    return device;
}

void Storage::addPartitions(const PathBytes& diskPath, Disk& disk, StorageDevice* device) {
    PartitionTable table = ReadPartitionTable(disk.blockIo());
    for (const Partition& partition : table.partitions) {
        auto node = std::make_unique<Node>();
        // Copied as it stands: unlike NodeBytes, nothing here sets the header, so the table reader
        // must deliver it complete.
        PathBytes hardDrive(sizeof(partition.node));
        std::memcpy(hardDrive.data(), &partition.node, sizeof(partition.node));
        node->path = Append(diskPath, hardDrive);
        node->disk = std::make_unique<Disk>(disk, partition.startBlock, partition.blockCount);
        Node* child = node.get();
        EFI_HANDLE handle = install(std::move(node), true);
        device->partitions.push_back(handle);
        // A partition without a FAT volume is still listed in partitions, just not in fileSystems.
        if (child->fileSystem != nullptr) {
            device->fileSystems.push_back(handle);
        }
    }
}

} // namespace host
