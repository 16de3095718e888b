// A Framework console-control instance for firmware without one. The consoles of such firmware
// show text over whatever graphics output there is, so switching only remembers the mode asked
// for: the boot manager reads it back to know whether the logo screen is up, and a host test
// reads it from the instance.
#pragma once

#include "efi/framework/ConsoleControl.h"

// The protocol comes first, so that every member finds its instance from This.
struct ConsoleControlStandIn {
    EFI_CONSOLE_CONTROL_PROTOCOL Protocol;
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
};
static_assert(offsetof(ConsoleControlStandIn, Protocol) == 0);

// An instance in text mode, as a console comes up; EFI_OUT_OF_RESOURCES when pool memory is
// short. GetMode reports a graphics output when one is installed at the time of the call, and
// the input is never locked (LockStdIn is unsupported).
[[nodiscard]] EFI_STATUS CreateConsoleControlStandIn(ConsoleControlStandIn** control);
void DestroyConsoleControlStandIn(ConsoleControlStandIn** control);

// Installs the protocol on *handle (a new handle when it is null) through the boot services.
// The handle carries no device path: console control belongs to no device.
[[nodiscard]] EFI_STATUS InstallConsoleControlStandIn(ConsoleControlStandIn* control,
                                                      EFI_HANDLE* handle);
