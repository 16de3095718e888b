#include "platform/framework/PrintProtocol.h"

#include "core/Globals.h"

namespace {

// Where formatted characters go: the buffer holds `limit` characters before the NUL.
struct FormatOutput {
    CHAR16* buffer;
    UINTN limit;
    UINTN written;
};

// One directive after its '%': the flag, the width and the conversion character.
struct Directive {
    bool zeroPad;
    UINTN width;
    CHAR16 conversion;
};

// No format of the system asks for more; it keeps the width count far from overflow.
constexpr UINTN MAXIMUM_WIDTH = 1024;

// Room for the 10 decimal digits of a 32-bit value.
constexpr UINTN DIGIT_CAPACITY = 10;

void Emit(FormatOutput* output, CHAR16 character) {
    if (output->written < output->limit) {
        output->buffer[output->written++] = character;
    }
}

void EmitPadding(FormatOutput* output, const Directive& directive, UINTN length) {
    CHAR16 pad = directive.zeroPad ? u'0' : u' ';
    for (UINTN i = length; i < directive.width; i++) {
        Emit(output, pad);
    }
}

void EmitNumber(FormatOutput* output, const Directive& directive, UINT32 value, UINT32 base) {
    CHAR16 digits[DIGIT_CAPACITY];
    UINTN count = 0;
    do {
        UINT32 digit = value % base;
        digits[count++] = static_cast<CHAR16>(digit < 10 ? u'0' + digit : u'A' + digit - 10);
        value /= base;
    } while (value != 0);
    EmitPadding(output, directive, count);
    while (count > 0) {
        Emit(output, digits[--count]);
    }
}

void EmitString(FormatOutput* output, const Directive& directive, const CHAR16* string) {
    UINTN length = 0;
    while (string != nullptr && string[length] != 0) {
        length++;
    }
    EmitPadding(output, directive, length);
    for (UINTN i = 0; i < length; i++) {
        Emit(output, string[i]);
    }
}

// Reads the flag and width after a '%'; returns the position of the conversion character.
const CHAR16* ParseDirective(const CHAR16* position, Directive* directive) {
    *directive = {false, 0, 0};
    if (*position == u'0') {
        directive->zeroPad = true;
        position++;
    }
    for (; *position >= u'0' && *position <= u'9'; position++) {
        UINTN width = directive->width * 10 + (*position - u'0');
        directive->width = width < MAXIMUM_WIDTH ? width : MAXIMUM_WIDTH;
    }
    directive->conversion = *position;
    return position;
}

// Formats one directive; false when the conversion character is not one the formatter knows.
bool EmitDirective(FormatOutput* output, const Directive& directive, EFI_VA_LIST* arguments) {
    switch (directive.conversion) {
    case u'd':
        EmitNumber(output, directive, EFI_VA_ARG(*arguments, UINT32), 10);
        return true;
    case u'x':
    case u'X':
        EmitNumber(output, directive, EFI_VA_ARG(*arguments, UINT32), 16);
        return true;
    case u'c': {
        CHAR16 character[2] = {static_cast<CHAR16>(EFI_VA_ARG(*arguments, UINT32)), 0};
        EmitString(output, directive, character);
        return true;
    }
    case u's':
        EmitString(output, directive, EFI_VA_ARG(*arguments, const CHAR16*));
        return true;
    case u'%':
        Emit(output, u'%');
        return true;
    default:
        return false;
    }
}

// Copies an unknown directive as it stands, up to but not including a NUL that ends the format.
const CHAR16* EmitUnknown(FormatOutput* output, const CHAR16* percent, const CHAR16* conversion) {
    const CHAR16* end = *conversion == 0 ? conversion : conversion + 1;
    for (const CHAR16* position = percent; position < end; position++) {
        Emit(output, *position);
    }
    return end;
}

constinit EFI_PRINT_PROTOCOL PrintProtocolInstance = {FormatToBuffer};

} // namespace

UINTN EFIAPI FormatToBuffer(CHAR16* buffer, UINTN size, const CHAR16* format,
                            EFI_VA_LIST arguments) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    FormatOutput output = {buffer, size - 1, 0};
    const CHAR16* position = format;
    while (position != nullptr && *position != 0) {
        if (*position != u'%') {
            Emit(&output, *position++);
            continue;
        }
        Directive directive;
        const CHAR16* conversion = ParseDirective(position + 1, &directive);
        if (EmitDirective(&output, directive, &arguments)) {
            position = conversion + 1;
        } else {
            position = EmitUnknown(&output, position, conversion);
        }
    }
    buffer[output.written] = 0;
    return output.written;
}

EFI_STATUS InstallPrintProtocol(EFI_HANDLE* handle) {
    return BootServices->InstallProtocolInterface(handle, &EFI_PRINT_PROTOCOL_GUID,
                                                  EFI_NATIVE_INTERFACE, &PrintProtocolInstance);
}
