#include "bootflow/HaltSystem.h"

#include "boot/BootAttempt.h"
#include "core/Ports.h"

// The text outputs are let go before the processor stops, so that their drivers stop with them
// and the screen keeps what it shows.
void HaltSystem() {
    DisconnectTextOutputs();
    HaltProcessor();
}
