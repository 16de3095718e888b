/*
 * Writes prefixed lines to the firmware console; a failure line also carries the status in hex,
 * and the status is returned so that callers can report and return in one expression.
 */
#include "platform/uefi/launcher/Report.h"

#include "core/Globals.h"

namespace {

void Print(const CHAR16* text) {
    SystemTable->ConOut->OutputString(SystemTable->ConOut, text);
}

// Sixteen digits, so that the error bit shows as the top digit.
void PrintHex(UINT64 value) {
    CHAR16 digits[17];
    for (UINTN i = 0; i < 16; i++) {
        // Highest four bits first: i = 0 shifts by 60, i = 15 by 0.
        UINTN nibble = (value >> (60 - 4 * i)) & 0xF;
        digits[i] = static_cast<CHAR16>(nibble < 10 ? u'0' + nibble : u'A' + nibble - 10);
    }
    digits[16] = 0;
    Print(digits);
}

} // namespace

EFI_STATUS ReportFailure(const CHAR16* step, EFI_STATUS status) {
    Print(u"LAUNCHER: ");
    Print(step);
    Print(u" failed (status 0x");
    PrintHex(status);
    Print(u")\r\n");
    return status;
}

void ReportProgress(const CHAR16* text) {
    Print(u"LAUNCHER: ");
    Print(text);
    Print(u"\r\n");
}
