// The processor below the firmware: its I/O ports (the real-time-clock CMOS at 0x70, 0x71 and the
// POST-code port 0x80) and halting it. The seams whose bodies differ per build: real in/out and
// hlt instructions in the PE32+ build, the machine's emulated ports and a halt that ends the run
// on the host.
#pragma once

#include "efi/Base.h"

UINT8 PortRead8(UINT16 port);
void PortWrite8(UINT16 port, UINT8 value);

// Stops the processor for good: interrupts off and halted, so that only a power cycle or a reset
// line brings the machine back. On the host the run ends as a halt.
[[noreturn]] void HaltProcessor();
