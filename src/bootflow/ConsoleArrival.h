// The driver loads before the consoles exist; it asks to be told when the graphics output, the
// console control, the text output and the text input appear, and keeps the interfaces it accepts.
#pragma once

#include "efi/GraphicsOutput.h"
#include "efi/framework/ConsoleControl.h"

struct ConsoleArrivalRecord {
    EFI_HANDLE Handle;
    EFI_EVENT Event;
    UINT32 Bit;
    const EFI_GUID* Protocol;
    // 1: accept only handles with a device path; 0: only handles without one.
    UINT8 WantsDevicePath;
    VOID* Registration;
    VOID* Interface;
    VOID** Target;
};

constexpr UINT32 CONSOLE_BIT_GRAPHICS_OUTPUT = 1;
constexpr UINT32 CONSOLE_BIT_CONSOLE_CONTROL = 2;
constexpr UINT32 CONSOLE_BIT_TEXT_OUTPUT = 4;
constexpr UINT32 CONSOLE_BIT_TEXT_INPUT = 8;
constexpr UINTN CONSOLE_ARRIVAL_RECORD_COUNT = 4;
// The records' places, in the order they are registered.
constexpr UINTN CONSOLE_RECORD_GRAPHICS_OUTPUT = 0;
constexpr UINTN CONSOLE_RECORD_CONSOLE_CONTROL = 1;
constexpr UINTN CONSOLE_RECORD_TEXT_OUTPUT = 2;
constexpr UINTN CONSOLE_RECORD_TEXT_INPUT = 3;

extern ConsoleArrivalRecord ConsoleArrivalRecords[CONSOLE_ARRIVAL_RECORD_COUNT];
// Union of the bits of every record that accepted a handle; only grows.
extern UINT32 ConsoleArrivedBits;
extern EFI_GRAPHICS_OUTPUT_PROTOCOL* GraphicsOutput;
// Taken over by the first boot-time screen; null until then.
extern EFI_CONSOLE_CONTROL_PROTOCOL* ConsoleControl;
// The boot logo is on the screen; falls to false when the logo is taken down.
extern BOOLEAN LogoShown;
// The platform booted with manufacturing defaults.
extern BOOLEAN ManufacturingMode;

// Registers one notification per watched protocol and signals each once, so that consoles
// installed before the driver loaded are picked up at once.
EFI_STATUS RegisterConsoleNotifications();

// Accepts the next registered handle of the record's kind and, once the consoles a boot-time
// screen needs are all there, runs it.
VOID EFIAPI OnConsoleArrival(EFI_EVENT event, VOID* context);
