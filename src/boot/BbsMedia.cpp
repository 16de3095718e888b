#include "boot/BbsMedia.h"

#include "boot/DevicePathUtil.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/BlockIo.h"
#include "efi/DiskIo.h"

namespace {

// The UEFI handle of the device, which the legacy BIOS keeps in the two vendor words.
EFI_HANDLE HandleOf(const BBS_TABLE* entry) {
    UINT64 handle = entry->IBV1 | (static_cast<UINT64>(entry->IBV2) << 32);
    return reinterpret_cast<EFI_HANDLE>(handle);
}

template <typename T> T* ProtocolOf(EFI_HANDLE handle, const EFI_GUID& guid) {
    VOID* interface = nullptr;
    if (EFI_ERROR(BootServices->HandleProtocol(handle, &guid, &interface))) {
        return nullptr;
    }
    return static_cast<T*>(interface);
}

// Reading one byte wakes the drive up, so that the media state it then reports is current.
bool DiscPresent(EFI_HANDLE handle) {
    auto* blockIo = ProtocolOf<EFI_BLOCK_IO_PROTOCOL>(handle, EFI_BLOCK_IO_PROTOCOL_GUID);
    auto* diskIo = ProtocolOf<EFI_DISK_IO_PROTOCOL>(handle, EFI_DISK_IO_PROTOCOL_GUID);
    if (blockIo == nullptr || diskIo == nullptr) {
        return true;
    }
    UINT8 byte = 0;
    diskIo->ReadDisk(diskIo, blockIo->Media->MediaId, 0, 1, &byte);
    return blockIo->Media->MediaPresent != 0;
}

// The hard-drive node that ends a partition's device path, or null.
const HARDDRIVE_DEVICE_PATH* PartitionNodeOf(EFI_HANDLE partition) {
    if (ProtocolOf<EFI_BLOCK_IO_PROTOCOL>(partition, EFI_BLOCK_IO_PROTOCOL_GUID) == nullptr) {
        return nullptr;
    }
    const EFI_DEVICE_PATH_PROTOCOL* node = DevPathOfHandle(partition);
    if (node == nullptr || DevPathLength(node) == 0) {
        return nullptr;
    }
    const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
    for (; !IsDevicePathEndEntire(node); node = NextDevicePathNode(node)) {
        last = node;
    }
    if (last == nullptr || last->Type != MEDIA_DEVICE_PATH || last->SubType != MEDIA_HARDDRIVE_DP ||
        DevicePathNodeLength(last) < sizeof(HARDDRIVE_DEVICE_PATH)) {
        return nullptr;
    }
    return reinterpret_cast<const HARDDRIVE_DEVICE_PATH*>(last);
}

// The first partition opened on the disk decides: a GUID partition table cannot boot legacy.
bool NotGuidPartitioned(EFI_HANDLE disk) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    if (EFI_ERROR(BootServices->OpenProtocolInformation(disk, &EFI_DISK_IO_PROTOCOL_GUID, &entries,
                                                        &count))) {
        return true;
    }
    bool passes = true;
    for (UINTN i = 0; i < count; i++) {
        if (entries[i].Attributes != EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) {
            continue;
        }
        const HARDDRIVE_DEVICE_PATH* node = PartitionNodeOf(entries[i].ControllerHandle);
        if (node != nullptr) {
            passes = node->MBRType != MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
            break;
        }
    }
    FreeAndClear(&entries);
    return passes;
}

} // namespace

bool BbsMediaCanBoot(const BBS_TABLE* entry) {
    EFI_HANDLE handle = HandleOf(entry);
    if (handle == nullptr) {
        return true;
    }
    if (entry->DeviceType == BBS_CDROM) {
        return DiscPresent(handle);
    }
    if (entry->DeviceType == BBS_HARDDISK) {
        return NotGuidPartitioned(handle);
    }
    return true;
}
