#include "platform/uefi/launcher/SetupVariable.h"

#include "boards/demo/Setup.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/uefi/launcher/DiskFiles.h"
#include "platform/uefi/launcher/LauncherFiles.h"
#include "platform/uefi/launcher/Report.h"

namespace {

inline constexpr EFI_GUID SETUP_VARIABLE_GUID = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr CHAR16 SETUP_NAME[] = u"Setup";
constexpr UINT32 SETUP_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT16 DEFAULT_TIMEOUT = 10;

// The defaults the board's forms declare for the fields the boot path reads; every other byte
// of a first boot is zero.
void FillDefaults(DemoSetup* setup) {
    FillBytes(setup, sizeof(*setup), 0);
    setup->BootTimeout = DEFAULT_TIMEOUT;
    setup->Year = 2026;
    setup->Month = 1;
    setup->Day = 1;
    setup->FanTargetTemperature = 60;
    setup->ShowSetupPrompt = 1;
    setup->ShowBootWarnings = 1;
    setup->UserAccessLevel = 3;
    for (UINT8 i = 0; i < sizeof(setup->ClassOrder); i++) {
        setup->ClassOrder[i] = static_cast<UINT8>(i + 1);
    }
    setup->UefiBootFirst = 1;
}

// True when the store had a "Setup" of the board's size, which is then in *setup.
bool ReadStoredSetup(DemoSetup* setup) {
    UINT32 attributes = 0;
    UINTN size = sizeof(*setup);
    EFI_STATUS status =
        RuntimeServices->GetVariable(SETUP_NAME, &SETUP_VARIABLE_GUID, &attributes, &size, setup);
    return !EFI_ERROR(status) && size == sizeof(*setup);
}

// The time-out in a time-out file's text: leading decimal digits, at most 65535; anything after
// the digits (a line end) is ignored. False when the text starts with no digit or is too large.
bool ParseTimeout(const UINT8* text, UINTN size, UINT16* seconds) {
    UINT32 value = 0;
    UINTN digits = 0;
    for (; digits < size && text[digits] >= '0' && text[digits] <= '9'; digits++) {
        value = value * 10 + (text[digits] - '0');
        if (value > 0xFFFF) {
            return false;
        }
    }
    if (digits == 0) {
        return false;
    }
    *seconds = static_cast<UINT16>(value);
    return true;
}

// False when there is no time-out file; a file that does not parse is reported and ignored.
bool ReadTimeoutFile(EFI_FILE_PROTOCOL* root, UINT16* seconds) {
    UINT8* text = nullptr;
    UINTN size = 0;
    if (EFI_ERROR(ReadDiskFile(root, TIMEOUT_FILE, &text, &size))) {
        return false;
    }
    bool parsed = ParseTimeout(text, size, seconds);
    FreeAndClear(&text);
    if (!parsed) {
        ReportFailure(TIMEOUT_FILE, EFI_INVALID_PARAMETER);
    }
    return parsed;
}

} // namespace

EFI_STATUS PrepareSetupVariable(EFI_FILE_PROTOCOL* root) {
    DemoSetup setup;
    bool stored = ReadStoredSetup(&setup);
    if (!stored) {
        FillDefaults(&setup);
    }
    UINT16 seconds = 0;
    bool timeoutGiven = ReadTimeoutFile(root, &seconds);
    if (stored && (!timeoutGiven || setup.BootTimeout == seconds)) {
        return EFI_SUCCESS;
    }
    if (timeoutGiven) {
        setup.BootTimeout = seconds;
    }
    return RuntimeServices->SetVariable(SETUP_NAME, &SETUP_VARIABLE_GUID, SETUP_ATTRIBUTES,
                                        sizeof(setup), &setup);
}
