// Processor I/O ports: the real-time-clock CMOS (0x70, 0x71) and the POST-code port (0x80).
// The one seam below the firmware whose body differs per build: real in/out instructions in the
// PE32+ build, the machine's emulated ports on the host.
#pragma once

#include "efi/Base.h"

UINT8 PortRead8(UINT16 port);
void PortWrite8(UINT16 port, UINT8 value);
