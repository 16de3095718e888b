// StartBootOption and ExpandHardDrivePath on arbitrary device paths, against a machine with one GPT
// disk. A path of unknown size is walked at most DEVICE_PATH_SIZE_LIMIT bytes, so each input starts
// a heap block of exactly that size; the rest of the block is filled with bytes that read as long
// media nodes, so that a walk which ignores the bound runs off the block and the sanitizer reports
// it. An even first byte takes the rest as the path, an odd one applies it as XOR patches (two
// offset bytes and a mask each) to a short-form path of the disk's system partition, which reaches
// the partition match that random bytes rarely do.
#include "boot/BootStart.h"
#include "boot/DevicePathUtil.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/host/Firmware.h"
#include "platform/host/Storage.h"
#include "tests/support/DiskImages.h"
#include "tests/support/FuzzPatches.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint8_t FILL_BYTE = 0x04;

std::vector<uint8_t> ShortFormSample() {
    HARDDRIVE_DEVICE_PATH node{};
    node.Header = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, {sizeof(node), 0}};
    node.PartitionNumber = 1;
    node.PartitionStart = 2048;
    node.PartitionSize = 32768;
    EFI_GUID signature = GuidFromText(BOOT_ESP_GUID);
    std::memcpy(node.Signature, &signature, sizeof(signature));
    node.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    node.SignatureType = SIGNATURE_TYPE_GUID;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&node);
    std::vector<uint8_t> path(bytes, bytes + sizeof(node));
    path.insert(path.end(), {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 8, 0, 'x', 0, 0, 0});
    path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return path;
}

struct Machine {
    host::Firmware firmware;
    std::unique_ptr<host::Storage> storage;
};

void StandMachine() {
    static Machine* machine = [] {
        auto* made = new Machine();
        SetServiceGlobals(made->firmware.driverImageHandle(), made->firmware.systemTable());
        made->storage = std::make_unique<host::Storage>(made->firmware.protocols());
        made->storage->addDisk(host::STORAGE_SATA, MakeBootDisk());
        // A sample that matches no partition would leave the patched inputs testing little.
        std::vector<uint8_t> sample = ShortFormSample();
        EFI_DEVICE_PATH_PROTOCOL* expanded =
            ExpandHardDrivePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(sample.data()));
        if (expanded == nullptr) {
            std::abort();
        }
        FreeAndClear(&expanded);
        return made;
    }();
    (void)machine;
}

std::vector<uint8_t> Patched(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes = ShortFormSample();
    ApplyFuzzPatches(&bytes, data, size);
    return bytes;
}

void Check(const std::vector<uint8_t>& input) {
    if (input.empty() || input.size() > DEVICE_PATH_SIZE_LIMIT) {
        return;
    }
    auto block = std::make_unique<uint8_t[]>(DEVICE_PATH_SIZE_LIMIT);
    std::memset(block.get(), FILL_BYTE, DEVICE_PATH_SIZE_LIMIT);
    std::memcpy(block.get(), input.data(), input.size());
    auto* path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(block.get());
    EFI_DEVICE_PATH_PROTOCOL* expanded = ExpandHardDrivePath(path);
    if (expanded != nullptr && DevPathLength(expanded) == 0) {
        std::abort();
    }
    FreeAndClear(&expanded);
    if (StartBootOption(path, nullptr, 0) == EFI_SUCCESS) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StandMachine();
    if (size > 0 && (data[0] & 1) != 0) {
        Check(Patched(data + 1, size - 1));
    } else {
        Check(std::vector<uint8_t>(data + (size > 0 ? 1 : 0), data + size));
    }
    return 0;
}
