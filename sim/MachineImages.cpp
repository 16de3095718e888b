/*
 * Builds raw disk images from a machine description and attaches them to a firmware.
 * MakeMachineImages reads the test loader once, then makes each disk as either one bare FAT volume
 * or a GPT disk whose partition contents are built first. The first failure yields null and a
 * message. MachineStorage hands the finished bytes to the host storage in description order, so
 * one set of images can serve several firmware instances.
 */
#include "sim/MachineImages.h"

#include "platform/host/Firmware.h"
#include "tests/support/DiskImages.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// The project's test loader, which the build puts beside the simulator.
std::optional<std::string> ReadLoader(std::string* message) {
    std::ifstream file(BOOTSIM_TEST_LOADER, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as an empty string, so this one test covers both
    // cases.
    if (bytes.empty()) {
        *message = std::string("the test loader is missing: ") + BOOTSIM_TEST_LOADER;
        return std::nullopt;
    }
    return bytes;
}

std::vector<uint8_t> VolumeImage(const MachineVolume& volume, const std::string& loader) {
    std::vector<ImageFile> files;
    for (const MachineFile& file : volume.files) {
        files.push_back({file.path, file.testLoader ? loader : file.text});
    }
    return MakeFatImage(volume.fatBits, files, volume.label);
}

std::vector<uint8_t> DiskImage(const MachineDisk& disk, const std::string& loader) {
    if (disk.diskGuid.empty()) {
        return VolumeImage(disk.wholeDisk, loader);
    }
    std::vector<PartitionSpec> partitions;
    for (const MachinePartition& partition : disk.partitions) {
        // Stays empty for a partition without a file system, which then keeps exactly the sectors
        // asked for.
        std::vector<uint8_t> contents;
        if (partition.volume.fatBits != 0) {
            contents = VolumeImage(partition.volume, loader);
        }
        // A FAT image may be larger than the partition asked for; the partition grows to it.
        uint64_t sectors = std::max<uint64_t>(partition.sectors, (contents.size() + 511) / 512);
        // Contents round up to whole 512-byte sectors: 1025 bytes need (1025 + 511) / 512 = 3, so
        // a partition of 2 sectors becomes 3.
        partitions.push_back({partition.typeCode, partition.uniqueGuid, sectors, contents});
    }
    return MakeGptDisk(partitions, disk.diskGuid);
}

host::StorageKind KindOf(DiskBus bus) {
    switch (bus) {
    case DiskBus::Nvme:
        return host::STORAGE_NVME;
    case DiskBus::Usb:
        return host::STORAGE_USB;
    case DiskBus::Sata:
        break;
    }
    return host::STORAGE_SATA;
}

} // namespace

std::optional<MachineImages> MakeMachineImages(const MachineDescription& machine,
                                               std::string* message) {
    // Read up front, so a machine whose files never use the loader still needs it.
    std::optional<std::string> loader = ReadLoader(message);
    if (!loader) {
        return std::nullopt;
    }
    MachineImages images;
    try {
        for (const MachineDisk& disk : machine.disks) {
            images.push_back({KindOf(disk.bus), disk.removable, DiskImage(disk, *loader)});
        }
    } catch (const std::exception& error) {
        *message = std::string("a disk image could not be made: ") + error.what();
        return std::nullopt;
    }
    return images;
}

MachineStorage::MachineStorage(host::Firmware& firmware, const MachineImages& images)
    : storage_(firmware.protocols()) {
    for (const MachineImage& image : images) {
        devices_.push_back(storage_.addDisk(image.kind, image.bytes, image.removable));
    }
}

} // namespace sim
