/*
 * Watches for the console protocols and starts the boot-time screens as soon as their consoles are
 * there. RegisterConsoleNotifications ties one event to each record; OnConsoleArrival runs on that
 * event, stores the handle and interface in the record and sets its bit in ConsoleArrivedBits.
 * RunScreensDue then decides from the bits, ConsoleControl and SecondBootScreenRun which screen to
 * run.
 */
#include "bootflow/ConsoleArrival.h"

#include "bootflow/BootScreens.h"
#include "core/Globals.h"
#include "core/Memory.h"

ConsoleArrivalRecord ConsoleArrivalRecords[CONSOLE_ARRIVAL_RECORD_COUNT];
UINT32 ConsoleArrivedBits;
EFI_GRAPHICS_OUTPUT_PROTOCOL* GraphicsOutput;
EFI_CONSOLE_CONTROL_PROTOCOL* ConsoleControl;
BOOLEAN LogoShown;
BOOLEAN ManufacturingMode;

namespace {

// One row per arrival record, in the same order. RunFirstBootScreen finds the console control by
// record index, so rows cannot be moved without changing the indices.
struct WatchedConsole {
    const EFI_GUID* protocol;
    UINT32 bit;
    // An exact demand, not a minimum: with 0, a handle that does have a device path is refused.
    UINT8 wantsDevicePath;
};

// The graphics output worth drawing on is the one of a real device; the console splitters of the
// firmware install the text protocols on handles without a device path.
constexpr WatchedConsole WATCHED_CONSOLES[CONSOLE_ARRIVAL_RECORD_COUNT] = {
    {&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, CONSOLE_BIT_GRAPHICS_OUTPUT, 1},
    {&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, CONSOLE_BIT_CONSOLE_CONTROL, 0},
    {&EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, CONSOLE_BIT_TEXT_OUTPUT, 0},
    {&EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, CONSOLE_BIT_TEXT_INPUT, 0},
};

bool HasDevicePath(EFI_HANDLE handle) {
    VOID* devicePath = nullptr;
    return !EFI_ERROR(
        BootServices->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &devicePath));
}

// The next registered handle of the kind the record wants, or null when none is left.
EFI_HANDLE NextAcceptableHandle(ConsoleArrivalRecord* record) {
    for (;;) {
        UINTN count = 0;
        EFI_HANDLE* handles = nullptr;
        // A search by registration yields the next handle not yet reported for it, so each pass
        // moves on past a refused handle and the loop ends when none is left.
        EFI_STATUS status = BootServices->LocateHandleBuffer(
            ByRegisterNotify, nullptr, record->Registration, &count, &handles);
        if (EFI_ERROR(status) || count == 0) {
            FreeAndClear(&handles);
            return nullptr;
        }
        EFI_HANDLE handle = handles[0];
        FreeAndClear(&handles);
        if (HasDevicePath(handle) == (record->WantsDevicePath != 0)) {
            return handle;
        }
    }
}

// The first screen wants the graphics output, the console control and the text input; the second
// the text output as well. Each runs once, whichever console completes its set.
void RunScreensDue(UINT32 arrivedBit) {
    constexpr UINT32 FIRST_SCREEN_BITS =
        CONSOLE_BIT_GRAPHICS_OUTPUT | CONSOLE_BIT_CONSOLE_CONTROL | CONSOLE_BIT_TEXT_INPUT;
    if ((ConsoleArrivedBits & FIRST_SCREEN_BITS) != FIRST_SCREEN_BITS) {
        return;
    }
    // If the text output came early, the last of the other three runs both screens in one go. If
    // it comes last, the first screen has had its turn already and only the second is due.
    if (arrivedBit != CONSOLE_BIT_TEXT_OUTPUT) {
        if (ConsoleControl != nullptr || EFI_ERROR(RunFirstBootScreen())) {
            return;
        }
        if ((ConsoleArrivedBits & CONSOLE_BIT_TEXT_OUTPUT) == 0) {
            return;
        }
    }
    if (ConsoleControl != nullptr && !SecondBootScreenRun) {
        RunSecondBootScreen();
    }
}

} // namespace

EFI_STATUS RegisterConsoleNotifications() {
    EFI_STATUS status = EFI_SUCCESS;
    for (UINTN i = 0; i < CONSOLE_ARRIVAL_RECORD_COUNT; i++) {
        ConsoleArrivalRecord* record = &ConsoleArrivalRecords[i];
        *record = {};
        record->Bit = WATCHED_CONSOLES[i].bit;
        record->Protocol = WATCHED_CONSOLES[i].protocol;
        record->WantsDevicePath = WATCHED_CONSOLES[i].wantsDevicePath;
        if (record->Bit == CONSOLE_BIT_GRAPHICS_OUTPUT) {
            // ConsoleControl gets no such target, because RunFirstBootScreen sets it and its being
            // non-null means that screen has run.
            record->Target = reinterpret_cast<VOID**>(&GraphicsOutput);
        }
        status = BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnConsoleArrival,
                                           record, &record->Event);
        if (EFI_ERROR(status)) {
            continue;
        }
        status = BootServices->RegisterProtocolNotify(record->Protocol, record->Event,
                                                      &record->Registration);
        // The notification reports later installations only; signalling the event once by hand
        // picks up consoles that were there before.
        BootServices->SignalEvent(record->Event);
    }
    return status;
}

VOID EFIAPI OnConsoleArrival(EFI_EVENT event, VOID* context) {
    ConsoleArrivalRecord* record = static_cast<ConsoleArrivalRecord*>(context);
    EFI_HANDLE handle = NextAcceptableHandle(record);
    if (handle == nullptr) {
        return;
    }
    record->Handle = handle;
    // On failure the bit stays clear, so a later handle of this kind can still count as the
    // arrival.
    if (EFI_ERROR(BootServices->HandleProtocol(handle, record->Protocol, &record->Interface))) {
        return;
    }
    if (record->Target != nullptr) {
        *record->Target = record->Interface;
    }
    // A further console of a kind already seen replaces the stored handle and interface, but does
    // not trigger the screens.
    if ((ConsoleArrivedBits & record->Bit) != 0) {
        return;
    }
    // The bit must be set first, since RunScreensDue and the screens themselves read the mask.
    ConsoleArrivedBits |= record->Bit;
    RunScreensDue(record->Bit);
}
