#include "boot/BootStart.h"

#include "boot/LegacyDevices.h"

#include "boot/BootOptionList.h"
#include "boot/DevicePathUtil.h"
#include "boot/Variables.h"
#include "bootflow/ConsoleArrival.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "efi/BlockIo.h"
#include "efi/LoadedImage.h"
#include "efi/RuntimeServices.h"
#include "efi/SimpleFileSystem.h"
#include "efi/framework/FirmwareVolume.h"
#include "efi/framework/LegacyBios.h"

namespace {

constexpr UINT32 BOOT_CURRENT_ATTRIBUTES =
    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// What the console-control protocol showed before the boot, so that a returning image finds the
// screen as the boot manager left it.
struct ScreenModeMemo {
    EFI_CONSOLE_CONTROL_PROTOCOL* control;
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
};

// The console control the console-arrival notifications accepted; the one the boot-time screens
// took over when those records hold none.
EFI_CONSOLE_CONTROL_PROTOCOL* KnownConsoleControl() {
    if ((ConsoleArrivedBits & CONSOLE_BIT_CONSOLE_CONTROL) == 0) {
        return ConsoleControl;
    }
    for (const ConsoleArrivalRecord& record : ConsoleArrivalRecords) {
        if (record.Bit == CONSOLE_BIT_CONSOLE_CONTROL && record.Interface != nullptr) {
            return static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(record.Interface);
        }
    }
    return ConsoleControl;
}

// A boot loader writes to the text console; a logo left in graphics mode would hide it.
ScreenModeMemo SwitchToTextScreen() {
    ScreenModeMemo memo = {KnownConsoleControl(), EfiConsoleControlScreenText};
    if (memo.control == nullptr ||
        EFI_ERROR(memo.control->GetMode(memo.control, &memo.mode, nullptr, nullptr))) {
        memo.control = nullptr;
        return memo;
    }
    if (memo.mode != EfiConsoleControlScreenText) {
        memo.control->SetMode(memo.control, EfiConsoleControlScreenText);
    }
    return memo;
}

EFI_STATUS BootLegacyPath(EFI_DEVICE_PATH_PROTOCOL* path) {
    BeforeLegacyBootHook();
    EFI_LEGACY_BIOS_PROTOCOL* legacyBios = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr,
                                                     reinterpret_cast<VOID**>(&legacyBios));
    if (!EFI_ERROR(status)) {
        status = legacyBios->LegacyBoot(legacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH*>(path), 0,
                                        nullptr);
    }
    AfterLegacyBootHook();
    return status;
}

// The level the caller runs at. Raising returns the level before; the image itself must run at
// application level, so the level is dropped there and the caller's restored afterwards.
EFI_TPL EnterApplicationLevel() {
    EFI_TPL callerLevel = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
    BootServices->RestoreTPL(TPL_APPLICATION);
    return callerLevel;
}

bool IsHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return node->Type == MEDIA_DEVICE_PATH && node->SubType == MEDIA_HARDDRIVE_DP &&
           DevicePathNodeLength(node) == sizeof(HARDDRIVE_DEVICE_PATH);
}

// Removable-media drivers notice a newly inserted medium only when it is read; one read of block
// 0 makes the file system behind the handle current before the load looks at it.
void TouchFirstBlock(EFI_HANDLE device) {
    EFI_BLOCK_IO_PROTOCOL* blockIo = nullptr;
    if (EFI_ERROR(BootServices->HandleProtocol(device, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                               reinterpret_cast<VOID**>(&blockIo))) ||
        blockIo->Media == nullptr || blockIo->Media->BlockSize == 0) {
        return;
    }
    UINTN blockSize = blockIo->Media->BlockSize;
    VOID* block = AllocateBuffer(blockSize);
    if (block == nullptr) {
        return;
    }
    blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, blockSize, block);
    FreeAndClear(&block);
}

// A path that names a whole file system boots the medium's default file (UEFI 2.x, section 3.5.1).
EFI_STATUS LoadRemovableMediaFile(EFI_DEVICE_PATH_PROTOCOL* path, EFI_HANDLE* image) {
    EFI_DEVICE_PATH_PROTOCOL* remaining = path;
    EFI_HANDLE device = nullptr;
    if (EFI_ERROR(BootServices->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &remaining,
                                                 &device)) ||
        remaining == nullptr || !IsDevicePathEndEntire(remaining)) {
        return EFI_NOT_FOUND;
    }
    EFI_DEVICE_PATH_PROTOCOL* filePath = DevPathForFile(device, REMOVABLE_MEDIA_BOOT_FILE);
    if (filePath == nullptr) {
        return EFI_NOT_FOUND;
    }
    TouchFirstBlock(device);
    EFI_STATUS status = BootServices->LoadImage(TRUE, ImageHandle, filePath, nullptr, 0, image);
    FreeAndClear(&filePath);
    return status;
}

// A short-form hard-drive path is loaded through the partition it names. One that matches no
// partition is not loaded at all: only the removable-media attempt is left, and it cannot find a
// file system for such a path either.
EFI_STATUS LoadBootImage(EFI_DEVICE_PATH_PROTOCOL* path, EFI_HANDLE* image) {
    EFI_DEVICE_PATH_PROTOCOL* expanded = nullptr;
    bool unmatched = false;
    if (IsHardDriveNode(path)) {
        expanded = ExpandHardDrivePath(path);
        unmatched = expanded == nullptr;
        path = unmatched ? path : expanded;
    }
    EFI_STATUS status = EFI_NOT_FOUND;
    if (!unmatched) {
        status = BootServices->LoadImage(TRUE, ImageHandle, path, nullptr, 0, image);
    }
    if (EFI_ERROR(status)) {
        status = LoadRemovableMediaFile(path, image);
    }
    FreeAndClear(&expanded);
    return status;
}

EFI_STATUS RunLoadedImage(EFI_HANDLE image, VOID* loadOptions, UINT32 loadOptionsSize) {
    if (SystemTable->ConOut != nullptr) {
        SystemTable->ConOut->Reset(SystemTable->ConOut, FALSE);
    }
    SetImageLoadOptions(image, loadOptions, loadOptionsSize);
    BeforeImageStartHook();
    UINTN exitDataSize = 0;
    CHAR16* exitData = nullptr;
    EFI_STATUS status = BootServices->StartImage(image, &exitDataSize, &exitData);
    FreeAndClear(&exitData);
    AfterImageStartHook();
    return status;
}

// The image may have changed the screen mode and drawn anything; after a failure nothing of the
// boot manager's screen can be trusted to be on the console.
void TakeConsoleBack(const ScreenModeMemo& memo, EFI_STATUS startStatus) {
    if (memo.control != nullptr) {
        memo.control->SetMode(memo.control, memo.mode);
    }
    SelectTextMode();
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = SystemTable->ConOut;
    if (!EFI_ERROR(startStatus) || console == nullptr) {
        return;
    }
    InvalidateShownScreen();
    console->EnableCursor(console, FALSE);
    console->SetAttribute(console, BOOT_FAILED_SCREEN_ATTRIBUTE);
    console->ClearScreen(console);
    if (ScreenRows != 0) {
        FlushScreenRows(0, ScreenRows - 1);
    }
}

EFI_STATUS StartUefiImage(EFI_DEVICE_PATH_PROTOCOL* path, VOID* loadOptions, UINT32 loadOptionsSize,
                          const ScreenModeMemo& memo) {
    EFI_HANDLE image = nullptr;
    EFI_STATUS status = LoadBootImage(path, &image);
    if (EFI_ERROR(status)) {
        return status;
    }
    status = RunLoadedImage(image, loadOptions, loadOptionsSize);
    TakeConsoleBack(memo, status);
    return status;
}

// The node before the end-entire node of a well-formed path; null for a path of the end alone.
const EFI_DEVICE_PATH_PROTOCOL* LastNode(const EFI_DEVICE_PATH_PROTOCOL* path) {
    if (DevPathLength(path) == 0) {
        return nullptr;
    }
    const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; !IsDevicePathEndEntire(node);
         node = NextDevicePathNode(node)) {
        last = node;
    }
    return last;
}

bool IsLogicalPartition(EFI_HANDLE handle) {
    EFI_BLOCK_IO_PROTOCOL* blockIo = nullptr;
    return !EFI_ERROR(BootServices->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                   reinterpret_cast<VOID**>(&blockIo))) &&
           blockIo->Media != nullptr && blockIo->Media->LogicalPartition;
}

bool SamePartition(const EFI_DEVICE_PATH_PROTOCOL* node, const HARDDRIVE_DEVICE_PATH* wanted) {
    if (node == nullptr || !IsHardDriveNode(node)) {
        return false;
    }
    const auto* partition = reinterpret_cast<const HARDDRIVE_DEVICE_PATH*>(node);
    return partition->PartitionNumber == wanted->PartitionNumber &&
           partition->SignatureType == wanted->SignatureType &&
           CompareBytes(partition->Signature, wanted->Signature, sizeof(wanted->Signature)) == 0;
}

// The device path of the partition handle the hard-drive node names, or null.
EFI_DEVICE_PATH_PROTOCOL* FindPartitionPath(const HARDDRIVE_DEVICE_PATH* wanted) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(BootServices->LocateHandleBuffer(ByProtocol, &EFI_BLOCK_IO_PROTOCOL_GUID, nullptr,
                                                   &count, &handles))) {
        return nullptr;
    }
    EFI_DEVICE_PATH_PROTOCOL* found = nullptr;
    for (UINTN i = 0; i < count && found == nullptr; i++) {
        EFI_DEVICE_PATH_PROTOCOL* path = DevPathOfHandle(handles[i]);
        if (path != nullptr && IsLogicalPartition(handles[i]) &&
            SamePartition(LastNode(path), wanted)) {
            found = path;
        }
    }
    FreeAndClear(&handles);
    return found;
}

typedef EFI_DEVICE_PATH_PROTOCOL* (*HandlePathBuilder)(EFI_HANDLE handle, const VOID* target);

EFI_DEVICE_PATH_PROTOCOL* FirmwareVolumeFilePath(EFI_HANDLE volume, const VOID* fileName) {
    EFI_DEVICE_PATH_PROTOCOL* volumePath = DevPathOfHandle(volume);
    if (volumePath == nullptr) {
        return nullptr;
    }
    MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node;
    DevPathFvFileNode(&node, static_cast<const EFI_GUID*>(fileName));
    return DevPathAddNode(volumePath, &node.Header);
}

EFI_DEVICE_PATH_PROTOCOL* FileSystemFilePath(EFI_HANDLE fileSystem, const VOID* filePath) {
    return DevPathForFile(fileSystem, static_cast<const CHAR16*>(filePath));
}

// The path for the first handle of the protocol from *position on that gives one. The handle
// list is taken afresh each time, since a failed start may have connected or removed devices.
// *position becomes the index after that handle, or -1 when no handle is left.
EFI_DEVICE_PATH_PROTOCOL* NextHandlePath(const EFI_GUID* protocol, HandlePathBuilder build,
                                         const VOID* target, INTN* position) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(
            BootServices->LocateHandleBuffer(ByProtocol, protocol, nullptr, &count, &handles))) {
        *position = -1;
        return nullptr;
    }
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    UINTN index = static_cast<UINTN>(*position);
    for (; index < count && path == nullptr; index++) {
        path = build(handles[index], target);
    }
    *position = path != nullptr ? static_cast<INTN>(index) : -1;
    FreeAndClear(&handles);
    return path;
}

// Every handle gets a path whether or not the file is there; the load finds out.
EFI_STATUS StartOnEachHandle(const EFI_GUID* protocol, HandlePathBuilder build,
                             const VOID* target) {
    EFI_STATUS status = EFI_UNSUPPORTED;
    INTN position = 0;
    do {
        EFI_DEVICE_PATH_PROTOCOL* path = NextHandlePath(protocol, build, target, &position);
        if (path != nullptr) {
            status = StartBootOption(path, nullptr, 0);
            FreeAndClear(&path);
        }
    } while (EFI_ERROR(status) && position != -1);
    return status;
}

VOID EFIAPI IgnoreReadyToBoot(EFI_EVENT, VOID*) {}

} // namespace

// Drivers that must act before any boot (flushing caches, locking settings) listen to this group.
EFI_STATUS SignalReadyToBoot() {
    EFI_EVENT event = nullptr;
    EFI_STATUS status =
        BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreReadyToBoot, nullptr,
                                    &EFI_EVENT_GROUP_READY_TO_BOOT, &event);
    if (EFI_ERROR(status)) {
        return status;
    }
    BootServices->SignalEvent(event);
    BootServices->CloseEvent(event);
    return EFI_SUCCESS;
}

EFI_STATUS StartBootOption(EFI_DEVICE_PATH_PROTOCOL* devicePath, VOID* loadOptions,
                           UINT32 loadOptionsSize) {
    if (DevPathLength(devicePath) == 0) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS status = SignalReadyToBoot();
    if (EFI_ERROR(status)) {
        return status;
    }
    ScreenModeMemo memo = SwitchToTextScreen();
    if (IsBbsPath(devicePath)) {
        return BootLegacyPath(devicePath);
    }
    EFI_TPL callerLevel = EnterApplicationLevel();
    status = StartUefiImage(devicePath, loadOptions, loadOptionsSize, memo);
    if (callerLevel > TPL_APPLICATION) {
        BootServices->RaiseTPL(callerLevel);
    }
    return status;
}

EFI_DEVICE_PATH_PROTOCOL* ExpandHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL* shortPath) {
    if (DevPathLength(shortPath) == 0 || !IsHardDriveNode(shortPath)) {
        return nullptr;
    }
    const auto* wanted = reinterpret_cast<const HARDDRIVE_DEVICE_PATH*>(shortPath);
    EFI_DEVICE_PATH_PROTOCOL* partitionPath = FindPartitionPath(wanted);
    if (partitionPath == nullptr) {
        return nullptr;
    }
    return DevPathConcat(partitionPath, NextDevicePathNode(shortPath));
}

EFI_STATUS StartLoadOption(const BootOption* option) {
    if (option->OptionalDataSize > 0xFFFFFFFF) {
        return EFI_INVALID_PARAMETER;
    }
    UINT16 number = option->Number;
    (void)WriteVariable(u"BootCurrent", &EFI_GLOBAL_VARIABLE, BOOT_CURRENT_ATTRIBUTES, &number,
                        sizeof(number));
    EFI_STATUS status = StartBootOption(option->DevicePath, option->OptionalData,
                                        static_cast<UINT32>(option->OptionalDataSize));
    (void)WriteVariable(u"BootCurrent", &EFI_GLOBAL_VARIABLE, BOOT_CURRENT_ATTRIBUTES, nullptr, 0);
    return status;
}

EFI_STATUS BootDeviceAtRow(UINT16 row) {
    BootOption* option = row < BootDeviceRowCount() ? BootOptionAtRow(row, true) : nullptr;
    if (option == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (option->OptionalDataSize > 0xFFFFFFFF) {
        return EFI_INVALID_PARAMETER;
    }
    // A row of a legacy group names one device of the group: that device boots first.
    if (IsLegacyGroup(option)) {
        PrioritizeLegacyDevice(option, row - FirstRowOf(option));
    }
    return StartLoadOption(option);
}

EFI_STATUS StartFirmwareVolumeFile(const EFI_GUID* fileName) {
    return StartOnEachHandle(&EFI_FIRMWARE_VOLUME_PROTOCOL_GUID, FirmwareVolumeFilePath, fileName);
}

EFI_STATUS StartFileOnAnyFileSystem(const CHAR16* filePath) {
    return StartOnEachHandle(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, FileSystemFilePath, filePath);
}

void SetImageLoadOptions(EFI_HANDLE image, VOID* loadOptions, UINT32 loadOptionsSize) {
    EFI_LOADED_IMAGE_PROTOCOL* loadedImage = nullptr;
    if (EFI_ERROR(BootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                               reinterpret_cast<VOID**>(&loadedImage)))) {
        return;
    }
    loadedImage->LoadOptions = loadOptions;
    loadedImage->LoadOptionsSize = loadOptionsSize;
}
