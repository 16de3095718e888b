// The storage of the host machine as real firmware would present it: a PCI root bridge (ACPI
// PNP0A03) with a SATA controller, NVMe controllers behind root ports and a USB host controller;
// a disk on one of them gets a handle with its device path, block I/O and disk I/O, each
// partition found on it a child handle with the hard-drive node appended and its own block I/O
// and disk I/O, and every FAT volume a simple file system. A disk without a partition table that
// holds a FAT volume as a whole (a USB stick formatted as one volume) serves it on the disk handle.
#pragma once

#include "efi/Base.h"
#include "platform/host/Disk.h"
#include "platform/host/FatFileSystem.h"
#include "platform/host/Partitions.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace host {

class ProtocolDatabase;

enum StorageKind : uint8_t {
    STORAGE_SATA,
    STORAGE_NVME,
    STORAGE_USB,
};

struct StorageDevice {
    EFI_HANDLE disk = nullptr;
    // The whole disk, to remove and insert media.
    Disk* device = nullptr;
    // Child handles in partition-table order.
    std::vector<EFI_HANDLE> partitions;
    // Handles with a simple file system: FAT partitions, or the disk itself.
    std::vector<EFI_HANDLE> fileSystems;
};

// Lives no longer than the firmware whose handle database it fills: it uninstalls what it
// installed when it goes.
class Storage {
public:
    explicit Storage(ProtocolDatabase& protocols);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Disks of a kind take the next port (SATA, USB) or controller (NVMe), from 0 on; a
    // removable disk has RemovableMedia set in its media and in its partitions' media.
    StorageDevice addDisk(StorageKind kind, std::vector<uint8_t> image, bool removable = false,
                          uint32_t blockSize = 512);

    EFI_HANDLE rootBridge() const { return rootBridge_; }

private:
    struct Node;

    EFI_HANDLE install(std::unique_ptr<Node> node, bool withBlockIo);
    EFI_HANDLE controllerFor(StorageKind kind, uint32_t index);
    const std::vector<uint8_t>& pathOf(EFI_HANDLE handle) const;
    std::vector<uint8_t> deviceNodeFor(StorageKind kind, uint32_t index) const;
    void addPartitions(const std::vector<uint8_t>& diskPath, Disk& disk, StorageDevice* device);

    ProtocolDatabase& protocols_;
    std::vector<uint8_t> rootPath_;
    EFI_HANDLE rootBridge_ = nullptr;
    EFI_HANDLE sataController_ = nullptr;
    EFI_HANDLE usbController_ = nullptr;
    uint32_t nextIndex_[3] = {};
    std::vector<std::unique_ptr<Node>> nodes_;
};

} // namespace host
