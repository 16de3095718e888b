#include "platform/uefi/companion/FrameworkStandIns.h"

#include "platform/framework/ConsoleControl.h"
#include "platform/framework/DataHub.h"
#include "platform/framework/JpegDecoderStandIn.h"
#include "platform/framework/StatusCode.h"
#include "platform/framework/WarningLog.h"
#include "platform/uefi/companion/MissingProtocols.h"

namespace {

// Creates the stand-in and installs it unless the firmware has the protocol; an instance that
// could not be installed is destroyed again. Installed ones live for the rest of the boot.
template <typename StandIn>
EFI_STATUS InstallUnlessPresent(const EFI_GUID* guid, EFI_STATUS (*create)(StandIn**),
                                EFI_STATUS (*install)(StandIn*, EFI_HANDLE*),
                                void (*destroy)(StandIn**)) {
    // Checked before create, so nothing is allocated when the protocol is already served, which
    // counts as success.
    if (FirmwareHasProtocol(guid)) {
        return EFI_SUCCESS;
    }
    StandIn* standIn = nullptr;
    EFI_STATUS status = create(&standIn);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_HANDLE handle = nullptr;
    status = install(standIn, &handle);
    if (EFI_ERROR(status)) {
        destroy(&standIn);
    }
    return status;
}

// Fits the creator to the template's one-argument form; null and 0 give it no starting warnings.
EFI_STATUS CreateEmptyWarningLog(WarningLogStandIn** log) {
    return CreateWarningLogStandIn(nullptr, 0, log);
}

EFI_STATUS CreateUnobservedStatusCode(StatusCodeStandIn** statusCode) {
    return CreateStatusCodeStandIn(nullptr, nullptr, statusCode);
}

} // namespace

EFI_STATUS InstallConsoleControl() {
    return InstallUnlessPresent(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, CreateConsoleControlStandIn,
                                InstallConsoleControlStandIn, DestroyConsoleControlStandIn);
}

EFI_STATUS InstallBoardProtocols() {
    // The data hub goes in first, so it is already there when the status code that reports to it
    // is installed.
    EFI_STATUS status = InstallUnlessPresent(&EFI_DATA_HUB_PROTOCOL_GUID, CreateDataHubStandIn,
                                             InstallDataHubStandIn, DestroyDataHubStandIn);
    if (!EFI_ERROR(status)) {
        status =
            InstallUnlessPresent(&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, CreateUnobservedStatusCode,
                                 InstallStatusCodeStandIn, DestroyStatusCodeStandIn);
    }
    // The decoder has no instance to create or destroy, so it bypasses the template and repeats
    // the presence check here.
    if (!EFI_ERROR(status) && !FirmwareHasProtocol(&JPEG_DECODER_PROTOCOL_GUID)) {
        EFI_HANDLE handle = nullptr;
        status = InstallJpegDecoderStandIn(&handle);
    }
    if (!EFI_ERROR(status)) {
        status = InstallUnlessPresent(&WARNING_LOG_PROTOCOL_GUID, CreateEmptyWarningLog,
                                      InstallWarningLogStandIn, DestroyWarningLogStandIn);
    }
    return status;
}
