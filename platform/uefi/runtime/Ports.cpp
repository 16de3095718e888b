// Processor I/O ports on the real machine.
#include "core/Ports.h"

UINT8 PortRead8(UINT16 port) {
    UINT8 value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void PortWrite8(UINT16 port, UINT8 value) {
    __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

// With interrupts off, hlt only wakes for a non-maskable interrupt; the loop halts again.
void HaltProcessor() {
    for (;;) {
        __asm__ volatile("cli\n\thlt" : : : "memory");
    }
}
