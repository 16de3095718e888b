// The driver's port routines on the host: the machine's emulated ports of the current firmware,
// and a halt that ends the driver run.
#include "core/Ports.h"

#include "platform/host/DriverRun.h"
#include "platform/host/Firmware.h"
#include "platform/host/PortSpace.h"

UINT8 PortRead8(UINT16 port) {
    return host::Firmware::Current().ports().read(port);
}

void PortWrite8(UINT16 port, UINT8 value) {
    host::Firmware::Current().ports().write(port, value);
}

// A halted processor is the end of the run, and of the driver thread.
void HaltProcessor() {
    host::EndRun(host::RunEnd::Halted, "the driver halted the processor");
}
