// The driver's port routines on the host: the machine's emulated ports of the current firmware.
#include "core/Ports.h"

#include "platform/host/Firmware.h"
#include "platform/host/PortSpace.h"

UINT8 PortRead8(UINT16 port) {
    return host::Firmware::Current().ports().read(port);
}

void PortWrite8(UINT16 port, UINT8 value) {
    host::Firmware::Current().ports().write(port, value);
}
