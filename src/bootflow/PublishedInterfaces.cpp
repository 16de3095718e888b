#include "bootflow/PublishedInterfaces.h"

#include "bootflow/BootState.h"
#include "bootflow/MainSequence.h"
#include "console/MessageArea.h"
#include "console/Strings.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/framework/FormBrowser.h"
#include "forms/FormStrings.h"
#include "logo/GraphicsString.h"

namespace {

EFI_HANDLE PublishedHandle;

// The forms browser is published through these slots; until it is part of the driver its slots
// answer EFI_UNSUPPORTED, as a caller of an unsupported slot expects.
EFI_STATUS EFIAPI SendFormNotAvailable(EFI_FORM_BROWSER_PROTOCOL*, BOOLEAN, EFI_HII_HANDLE*, UINTN,
                                       EFI_IFR_PACKET*, EFI_HANDLE, UINT8*, EFI_SCREEN_DESCRIPTOR*,
                                       BOOLEAN*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI CreatePopUpNotAvailable(UINTN, BOOLEAN, UINTN, CHAR16*, EFI_INPUT_KEY*,
                                          const CHAR16*, ...) {
    return EFI_UNSUPPORTED;
}

EFI_FORM_BROWSER_PROTOCOL FormBrowserInterface = {SendFormNotAvailable, CreatePopUpNotAvailable};

// The message area writes into the caller's text (it cuts it to the screen width), so it gets a
// copy of the caller's string.
EFI_STATUS WriteBootMessage(const CHAR16* message, BOOLEAN advance) {
    CHAR16* line = StrClone(message);
    if (line == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = MessageAreaWriteLine(line, advance);
    FreeAndClear(&line);
    return status;
}

} // namespace

BOOT_MANAGER_PROTOCOL BootManagerInterface = {
    RunBootManager,     PrintBootMessage, PrintBootMessageInPlace,
    DrawGraphicsString, UnsupportedSlot,  HideBootLogo,
};

EFI_STATUS InstallPublishedInterfaces() {
    PublishedHandle = nullptr;
    return BootServices->InstallMultipleProtocolInterfaces(
        &PublishedHandle, &BOOT_MANAGER_PROTOCOL_GUID, &BootManagerInterface,
        &EFI_FORM_BROWSER_PROTOCOL_GUID, &FormBrowserInterface, nullptr);
}

EFI_STATUS UninstallPublishedInterfaces() {
    return BootServices->UninstallMultipleProtocolInterfaces(
        PublishedHandle, &BOOT_MANAGER_PROTOCOL_GUID, &BootManagerInterface,
        &EFI_FORM_BROWSER_PROTOCOL_GUID, &FormBrowserInterface, nullptr);
}

EFI_STATUS EFIAPI PrintBootMessage(const CHAR16* message) {
    if (!BootScreenActive || message == nullptr) {
        return EFI_UNSUPPORTED;
    }
    return WriteBootMessage(message, TRUE);
}

EFI_STATUS EFIAPI PrintBootMessageInPlace(const CHAR16* message, UINT64 mode) {
    if (!BootScreenActive || mode != 1 || message == nullptr) {
        return EFI_UNSUPPORTED;
    }
    return WriteBootMessage(message, FALSE);
}

void PrintDriverStringMessage(STRING_REF token) {
    CHAR16* text = GetFormString(DriverStringsHandle, token);
    if (text != nullptr) {
        (void)PrintBootMessage(text);
    }
    FreeAndClear(&text);
}

EFI_STATUS EFIAPI UnsupportedSlot() {
    return EFI_UNSUPPORTED;
}
