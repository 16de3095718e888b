/*
 * Converts between numbers and text. Formatting depends on the firmware's print protocol, while
 * parsing goes digit by digit and needs no protocol.
 */
#include "console/Print.h"

#include "core/Globals.h"
#include "efi/platform/Print.h"

UINTN EFIAPI PrintToBuffer(CHAR16* buffer, UINTN size, const CHAR16* format, ...) {
    EFI_PRINT_PROTOCOL* print = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&EFI_PRINT_PROTOCOL_GUID, nullptr,
                                                     reinterpret_cast<VOID**>(&print));
    if (EFI_ERROR(status) || print == nullptr) {
        return 0;
    }
    EFI_VA_LIST arguments;
    EFI_VA_START(arguments, format);
    // VSPrint takes the arguments as a list, which must be ended before this function returns.
    UINTN written = print->VSPrint(buffer, size, format, arguments);
    EFI_VA_END(arguments);
    return written;
}

CHAR16* FormatTwoDigits(INT32 value, CHAR16* buffer) {
    // The leading zero is part of the format: 7 gives "07" and 12 gives "12".
    PrintToBuffer(buffer, 10, value >= 10 ? u"%d" : u"0%d", value);
    return buffer;
}

// `value` is written only when the result is true; 'C' and 'c' both give 12.
bool HexDigitValue(UINT8* value, CHAR16 character) {
    if (character >= u'0' && character <= u'9') {
        *value = static_cast<UINT8>(character - u'0');
        return true;
    }
    if (character >= u'A' && character <= u'F') {
        *value = static_cast<UINT8>(character - u'A' + 10);
        return true;
    }
    if (character >= u'a' && character <= u'f') {
        *value = static_cast<UINT8>(character - u'a' + 10);
        return true;
    }
    return false;
}

// The digit's value when it is a digit of the base, else false.
static bool DigitInBase(CHAR16 character, UINTN base, UINT8* value) {
    if (base == NUMBER_BASE_HEX) {
        return HexDigitValue(value, character);
    }
    if (character < u'0' || character > u'9') {
        return false;
    }
    *value = static_cast<UINT8>(character - u'0');
    return true;
}

// No space, sign or prefix is skipped: "12ab" in base 10 gives 12, and "0x1F" in base 16 stops at
// the 'x' and gives 0.
UINT32 ParseNumber(const CHAR16* string, UINTN base) {
    if (string == nullptr || (base != NUMBER_BASE_DECIMAL && base != NUMBER_BASE_HEX)) {
        return 0;
    }
    UINT32 value = 0;
    UINT8 digit = 0;
    // The NUL is no digit in either base, so the loop cannot run past the end of the string.
    for (; DigitInBase(*string, base, &digit); string++) {
        // "1F" in base 16 goes from 1 to 1 * 16 + 15 = 31. In base 10, "4294967296" wraps to 0.
        value = value * static_cast<UINT32>(base) + digit;
    }
    return value;
}
