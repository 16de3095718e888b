#include "boot/BootAttempt.h"

#include "board/BoardSettings.h"
#include "boot/BbsPriorities.h"
#include "boot/BootNext.h"
#include "boot/BootOptionList.h"
#include "boot/BootStart.h"
#include "boot/Variables.h"
#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/SetupData.h"

namespace {

constexpr CHAR16 JUMPER_MESSAGE[] =
    u"Turn off power and reinstall the jumper in Normal mode position.\r\n";

// The legacy boot path: one BBS node whose device type is set before each legacy boot, and the
// end node. The node's description string is empty.
#pragma pack(push, 1)
struct LegacyBootPath {
    BBS_BBS_DEVICE_PATH bbs;
    EFI_DEVICE_PATH_PROTOCOL end;
};
#pragma pack(pop)
// The BBS node takes 9 bytes (header 4, device type 2, status flag 2, string 1) and the end node
// 4. Packing matters because a path is walked by the lengths stored in its nodes, so padding would
// misplace the end node.
static_assert(sizeof(LegacyBootPath) == 13);

LegacyBootPath LegacyPath = {
    {{BBS_DEVICE_PATH, BBS_BBS_DP, {9, 0}}, BBS_HARDDISK, 0, {0}},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}},
};

// A copy of the setup variable at least as long as the bytes the priorities read; what the store
// lacks reads as zero.
UINT8* SetupPriorityBytes() {
    UINTN size = 0;
    UINT8* stored = ReadTableVariable(VARIABLE_NUMBER_SETUP, &size);
    UINTN length = size > SETUP_PRIORITY_BYTES ? size : SETUP_PRIORITY_BYTES;
    UINT8* copy = static_cast<UINT8*>(AllocateZeroedBuffer(length));
    // If nothing was read the copy stays all zero, which selects ordering by class and leaves
    // UEFI-first off.
    if (copy != nullptr && stored != nullptr) {
        CopyBytes(copy, stored, size);
    }
    FreeAndClear(&stored);
    return copy;
}

void SettlePriorities(BBS_TABLE* table, BbsScan* scan, UINT8* setup) {
    if (setup[SETUP_PRIORITY_MODE_OFFSET] == 0) {
        AssignByClass(table, scan, setup);
    } else {
        AssignByPosition(table, scan, setup);
    }
    BBS_TABLE* first = HighestPriorityEntry(table);
    // Without a candidate the path keeps the device type it already had.
    if (first != nullptr) {
        LegacyPath.bbs.DeviceType = first->DeviceType;
    }
}

UINT16 OrderNumberAt(const UINT8* order, UINTN at) {
    return static_cast<UINT16>(order[at] | order[at + 1] << 8);
}

// Whether the first `size` bytes of the order (whole slots only) hold the number.
bool OrderNames(const UINT8* order, UINTN size, UINT16 number) {
    for (UINTN at = 0; order != nullptr && at + 1 < size; at += 2) {
        if (OrderNumberAt(order, at) == number) {
            return true;
        }
    }
    return false;
}

// UEFI 2.x, load options: an option without LOAD_OPTION_ACTIVE is not booted automatically, nor
// is one of the application category (a firmware's own menus and tools, there to be chosen from a
// menu); a hidden one is only kept off menus and boots like any other.
void StartIfAutomatic(const BootOption* option) {
    if (option != nullptr && !IsLegacyGroup(option) &&
        (option->Attributes & LOAD_OPTION_ACTIVE) != 0 &&
        (option->Attributes & LOAD_OPTION_CATEGORY) == LOAD_OPTION_CATEGORY_BOOT) {
        (void)StartLoadOption(option);
    }
}

void TryUefiFirst() {
    // Connecting comes first because file systems appear only once drivers have bound to their
    // controllers. Results are ignored: whatever fails or returns lets the attempt go on to the
    // legacy boot.
    ConnectAllControllers();
    (void)StartFileOnAnyFileSystem(REMOVABLE_MEDIA_BOOT_FILE);
    StartAllUefiOptions();
}

} // namespace

EFI_STATUS AttemptBoot() {
    EFI_LEGACY_BIOS_PROTOCOL* legacyBios = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr,
                                                     reinterpret_cast<VOID**>(&legacyBios));
    if (EFI_ERROR(status)) {
        return status;
    }
    status = SignalReadyToBoot();
    if (EFI_ERROR(status)) {
        return status;
    }
    UINT16 hddCount = 0;
    UINT16 bbsCount = 0;
    HDD_INFO* hddInfo = nullptr;
    BBS_TABLE* table = nullptr;
    status = legacyBios->GetBbsInfo(legacyBios, &hddCount, &hddInfo, &bbsCount, &table);
    if (EFI_ERROR(status)) {
        return status;
    }
    BbsScan scan = ScanBbsTable(table);
    UINT8* setup = SetupPriorityBytes();
    if (setup == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    SettlePriorities(table, &scan, setup);
    if (ConfigJumperMode != 0) {
        ShowFatalBootMessage(JUMPER_MESSAGE);
    }
    // An operating system's one-time request comes before every device of the attempt, and
    // whatever the UEFI-first setting says: it was made for this boot alone.
    (void)StartBootNext();
    if (setup[SETUP_UEFI_FIRST_OFFSET] == 1) {
        TryUefiFirst();
    }
    if (!scan.bootable) {
        ShowFatalBootMessage(BOARD_NO_BOOT_DEVICE_MESSAGE);
    }
    legacyBios->LegacyBoot(legacyBios, &LegacyPath.bbs, 0, nullptr);
    FreeAndClear(&setup);
    return EFI_SUCCESS;
}

void ShowFatalBootMessage(const CHAR16* message) {
    if (ConsoleControl != nullptr) {
        ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
    }
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = SystemTable->ConOut;
    output->ClearScreen(output);
    output->OutputString(output, message);
    // Must follow OutputString, which needs the text outputs still connected.
    if (ConfigJumperMode != 0) {
        DisconnectTextOutputs();
    }
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = SystemTable->ConIn;
    for (;;) {
        UINTN index = 0;
        BootServices->WaitForEvent(1, &input->WaitForKey, &index);
        EFI_INPUT_KEY key;
        // Consuming the key resets the wait; if it were left unread, WaitForEvent would return at
        // once and the loop would spin.
        input->ReadKeyStroke(input, &key);
    }
}

void StartAllUefiOptions() {
    UINTN size = 0;
    UINT8* order = ReadVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &size);
    for (UINTN at = 0; order != nullptr && at + 1 < size; at += 2) {
        UINT16 number = OrderNumberAt(order, at);
        if (!OrderNames(order, at, number)) {
            StartIfAutomatic(FindBootOption(number));
        }
    }
    // The list is walked by index: a started image may have made the boot manager rebuild it.
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        if (!OrderNames(order, size, BootOptions[i].Number)) {
            StartIfAutomatic(&BootOptions[i]);
        }
    }
    FreeAndClear(&order);
}

void ConnectAllControllers() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(
            BootServices->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
        return;
    }
    for (UINTN i = 0; i < count; i++) {
        // TRUE makes the connection recursive, so child controllers created on the way, which are
        // absent from this handle snapshot, are connected too.
        BootServices->ConnectController(handles[i], nullptr, nullptr, TRUE);
    }
    FreeAndClear(&handles);
}

void DisconnectTextOutputs() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(BootServices->LocateHandleBuffer(
            ByProtocol, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, nullptr, &count, &handles))) {
        return;
    }
    for (UINTN i = 0; i < count; i++) {
        // With no driver or child named, every driver managing the handle is disconnected.
        BootServices->DisconnectController(handles[i], nullptr, nullptr);
    }
    FreeAndClear(&handles);
}
