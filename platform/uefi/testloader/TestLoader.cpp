// A small EFI application that the tests start to see what a loader handed it. It prints one
// line each on ConOut:
//   TESTLOADER: started
//   TESTLOADER: device path <path>      (the loaded-image device path)
//   TESTLOADER: file path <path>        (FilePath of its loaded-image protocol)
//   TESTLOADER: load options <text>     (LoadOptions as UTF-16 text, "(none)" when empty)
// Paths are in UEFI's text form (DevicePathText.h), "(none)" when there is none:
//   PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x0,0x0)/\EFI\BOOT\BOOTX64.EFI
//
// Then it leaves with the status its load options name. The options are words separated by
// spaces; the loader reads these and ignores the rest:
//   status=N   leave with EFI_SUCCESS when N is 0, otherwise with error N (EFI_ERROR_BIT | N),
//              N in decimal: "status=14" is EFI_NOT_FOUND
//   exit       leave through BootServices->Exit rather than by returning from the entry
//   exitdata   the same, handing "TESTLOADER exit data" (pool memory, UTF-16) as exit data
// Without status= it leaves with EFI_SUCCESS. Should Exit ever return, it prints
// "TESTLOADER: Exit returned" and leaves with EFI_PROTOCOL_ERROR.
#include "efi/BootServices.h"
#include "efi/LoadedImage.h"
#include "efi/SystemTable.h"
#include "platform/uefi/testloader/DevicePathText.h"

namespace {

// Defined here because the loader takes nothing but the definitions of efi/.
constexpr EFI_GUID LOADED_IMAGE_DEVICE_PATH_GUID = {
    0xBC62157E, 0x3E33, 0x4FEC, {0x99, 0x20, 0x2D, 0x3B, 0x36, 0xD7, 0x50, 0xDF}};

constexpr UINTN LINE_UNITS = 512;
// A path longer than this is cut: the loader only reports, it never trusts what it was given.
constexpr UINTN MAX_NODES = 32;

struct Line {
    CHAR16 text[LINE_UNITS];
    UINTN length;
};

void Append(Line* line, CHAR16 unit) {
    if (line->length + 1 < LINE_UNITS) {
        line->text[line->length++] = unit;
    }
    line->text[line->length] = 0;
}

void AppendAscii(Line* line, const char* text) {
    for (; *text != 0; text++) {
        Append(line, static_cast<CHAR16>(*text));
    }
}

void AppendDevicePath(Line* line, const EFI_DEVICE_PATH_PROTOCOL* path) {
    Append(line, u' ');
    if (path == nullptr) {
        AppendAscii(line, "(none)");
        return;
    }
    line->length +=
        DevicePathToText(path, MAX_NODES, line->text + line->length, LINE_UNITS - line->length);
}

// The options as UTF-16 units up to the first NUL or the end of the buffer, which need not hold
// a NUL at all.
struct Options {
    const CHAR16* units;
    UINTN count;
};

Options ReadOptions(const EFI_LOADED_IMAGE_PROTOCOL* image) {
    Options options{static_cast<const CHAR16*>(image->LoadOptions), 0};
    UINTN limit = options.units == nullptr ? 0 : image->LoadOptionsSize / sizeof(CHAR16);
    while (options.count < limit && options.units[options.count] != 0) {
        options.count++;
    }
    return options;
}

void AppendLoadOptions(Line* line, Options options) {
    if (options.count == 0) {
        AppendAscii(line, " (none)");
        return;
    }
    Append(line, u' ');
    for (UINTN i = 0; i < options.count; i++) {
        Append(line, options.units[i]);
    }
}

void Print(EFI_SYSTEM_TABLE* systemTable, Line* line) {
    AppendAscii(line, "\r\n");
    systemTable->ConOut->OutputString(systemTable->ConOut, line->text);
}

void PrintPathLine(EFI_SYSTEM_TABLE* systemTable, const char* label,
                   const EFI_DEVICE_PATH_PROTOCOL* path) {
    Line line{{}, 0};
    AppendAscii(&line, "TESTLOADER: ");
    AppendAscii(&line, label);
    AppendDevicePath(&line, path);
    Print(systemTable, &line);
}

UINTN AsciiLength(const char* text) {
    UINTN length = 0;
    while (text[length] != 0) {
        length++;
    }
    return length;
}

bool PrefixAt(Options options, UINTN at, const char* prefix) {
    if (at > 0 && options.units[at - 1] != u' ') {
        return false;
    }
    for (; *prefix != 0; prefix++, at++) {
        if (at >= options.count || options.units[at] != static_cast<CHAR16>(*prefix)) {
            return false;
        }
    }
    return true;
}

// Finds the first word that starts with `prefix` and gives the position just after the prefix.
bool FindPrefix(Options options, const char* prefix, UINTN* after) {
    UINTN prefixLength = AsciiLength(prefix);
    for (UINTN at = 0; at < options.count; at++) {
        if (PrefixAt(options, at, prefix)) {
            *after = at + prefixLength;
            return true;
        }
    }
    return false;
}

EFI_STATUS RequestedStatus(Options options) {
    UINTN at = 0;
    if (!FindPrefix(options, "status=", &at)) {
        return EFI_SUCCESS;
    }
    UINT64 value = 0;
    // Nineteen digits cannot overflow 64 bits; a longer number is no status anyway.
    for (UINTN digits = 0; at < options.count && digits < 19; at++, digits++) {
        if (options.units[at] < u'0' || options.units[at] > u'9') {
            break;
        }
        value = value * 10 + static_cast<UINT64>(options.units[at] - u'0');
    }
    return value == 0 ? EFI_SUCCESS : (EFI_ERROR_BIT | value);
}

// True when one of the words is exactly `word`.
bool HasWord(Options options, const char* word) {
    UINTN length = AsciiLength(word);
    for (UINTN at = 0; at + length <= options.count; at++) {
        UINTN after = at + length;
        bool wordEnds = after == options.count || options.units[after] == u' ';
        if (wordEnds && PrefixAt(options, at, word)) {
            return true;
        }
    }
    return false;
}

// Exit data is pool memory that passes to the caller of StartImage with the exit.
void ExitWithData(EFI_HANDLE imageHandle, EFI_BOOT_SERVICES* services, EFI_STATUS status) {
    constexpr char TEXT[] = "TESTLOADER exit data";
    constexpr UINTN SIZE = sizeof(TEXT) * sizeof(CHAR16);
    VOID* buffer = nullptr;
    if (EFI_ERROR(services->AllocatePool(EfiLoaderData, SIZE, &buffer))) {
        services->Exit(imageHandle, status, 0, nullptr);
        return;
    }
    CHAR16* units = static_cast<CHAR16*>(buffer);
    for (UINTN i = 0; i < sizeof(TEXT); i++) {
        units[i] = static_cast<CHAR16>(TEXT[i]);
    }
    services->Exit(imageHandle, status, SIZE, units);
}

void ReportPaths(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable,
                 const EFI_LOADED_IMAGE_PROTOCOL* image) {
    VOID* devicePath = nullptr;
    EFI_BOOT_SERVICES* services = systemTable->BootServices;
    if (EFI_ERROR(
            services->HandleProtocol(imageHandle, &LOADED_IMAGE_DEVICE_PATH_GUID, &devicePath))) {
        devicePath = nullptr;
    }
    PrintPathLine(systemTable, "device path", static_cast<EFI_DEVICE_PATH_PROTOCOL*>(devicePath));
    PrintPathLine(systemTable, "file path", image->FilePath);
}

} // namespace

extern "C" EFI_STATUS EFIAPI TestLoaderEntry(EFI_HANDLE imageHandle,
                                             EFI_SYSTEM_TABLE* systemTable) {
    Line line{{}, 0};
    AppendAscii(&line, "TESTLOADER: started");
    Print(systemTable, &line);
    VOID* interface = nullptr;
    EFI_BOOT_SERVICES* services = systemTable->BootServices;
    if (EFI_ERROR(
            services->HandleProtocol(imageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface))) {
        return EFI_LOAD_ERROR;
    }
    const auto* image = static_cast<const EFI_LOADED_IMAGE_PROTOCOL*>(interface);
    ReportPaths(imageHandle, systemTable, image);
    Options options = ReadOptions(image);
    line = {{}, 0};
    AppendAscii(&line, "TESTLOADER: load options");
    AppendLoadOptions(&line, options);
    Print(systemTable, &line);
    EFI_STATUS status = RequestedStatus(options);
    bool withData = HasWord(options, "exitdata");
    if (!withData && !HasWord(options, "exit")) {
        return status;
    }
    if (withData) {
        ExitWithData(imageHandle, services, status);
    } else {
        services->Exit(imageHandle, status, 0, nullptr);
    }
    // Exit never returns to a started image: saying so shows a firmware that broke that promise.
    line = {{}, 0};
    AppendAscii(&line, "TESTLOADER: Exit returned");
    Print(systemTable, &line);
    return EFI_PROTOCOL_ERROR;
}
