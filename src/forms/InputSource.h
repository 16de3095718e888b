// The input source of the forms browser: turns console keys and the ticks of a 0.1-second timer
// into the one pending InputEvent that the page loop offers to the page and its objects. A class
// of its own with four slots, not derived from UiObject.
#pragma once

#include "efi/BootServices.h"
#include "efi/SimpleTextInput.h"
#include "ui/UiObject.h"

struct InputSource;

struct InputSourceClass {
    EFI_STATUS(EFIAPI* Create)(InputSource** source);
    EFI_STATUS(EFIAPI* Destroy)(InputSource* source, UINT8 freeSelf);
    EFI_STATUS(EFIAPI* Poll)(InputSource* source);
    EFI_STATUS(EFIAPI* ConsumeEvent)(InputSource* source);
};
static_assert(sizeof(InputSourceClass) == 32);

struct InputSource {
    const InputSourceClass* table;
    // The pending event; kind EVENT_NONE when there is none.
    InputEvent event;
    // Timer periods elapsed and not yet delivered; counted at TPL_CALLBACK.
    UINT32 ticks;
    // The periodic timer that counts ticks; null when it could not be made.
    EFI_EVENT timer;
};
static_assert(sizeof(InputSource) == 32);
static_assert(offsetof(InputSource, event) == 8);
static_assert(offsetof(InputSource, ticks) == 16);
static_assert(offsetof(InputSource, timer) == 24);

extern const InputSourceClass InputSourceTable;

// The application's input source while an application exists; read by the modal loops.
inline InputSource* TheInputSource;

constexpr UINT64 INPUT_TICK_PERIOD = 1000000; // 0.1 s in 100-ns units
constexpr UINT64 INPUT_KEY_WAIT = 500000;     // 0.05 s

// Waits at most `timeout` (100-ns units) for a key and reads it; keys typed ahead of it are read
// and dropped. EFI_NOT_READY when the time ran out first; with timeout 0 the key is read at once.
EFI_STATUS WaitForInputKey(UINT64 timeout, EFI_INPUT_KEY* key);
