// The Framework and board protocols the host machine offers beside its UEFI services: the HII
// database with the built-in font, the print protocol, firmware volumes such as the one that
// holds the driver's own file, console control, the warning log, OEM badging, the data hub and
// the status code. They are the freestanding stand-ins of platform/framework, which
// allocate through the driver's service globals, so those must point at the firmware first.
#pragma once

#include "efi/LoadedImage.h"
#include "efi/framework/ConsoleControl.h"
#include "efi/framework/DataHub.h"
#include "efi/framework/Hii.h"
#include "efi/framework/OemBadging.h"
#include "efi/framework/StatusCode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct ConsoleControlStandIn;
struct DataHubStandIn;
struct FirmwareVolume;
struct HiiDatabase;
struct OemBadgingStandIn;
struct StatusCodeStandIn;
struct WarningLogStandIn;

namespace host {

class ProtocolDatabase;

// A picture the badging protocol hands out: BADGING_TYPE_LOGO or BADGING_TYPE_BADGE, its file
// format and bytes, and where it goes.
struct BadgingPicture {
    uint32_t type = BADGING_TYPE_LOGO;
    EFI_BADGING_FORMAT format = EfiBadgingFormatBMP;
    std::vector<uint8_t> bytes;
    EFI_BADGING_DISPLAY_ATTRIBUTE attribute = EfiBadgingDisplayAttributeCenter;
    uint64_t x = 0;
    uint64_t y = 0;
};

// One ReportStatusCode call as it was made; the data is what followed the report's data header.
struct StatusCodeReport {
    EFI_STATUS_CODE_TYPE type;
    EFI_STATUS_CODE_VALUE value;
    uint32_t instance;
    // The zero GUID when the caller gave none.
    EFI_GUID callerId;
    std::vector<uint8_t> data;
};
using StatusCodeListener = std::function<void(const StatusCodeReport& report)>;

class FrameworkServices {
public:
    explicit FrameworkServices(ProtocolDatabase& protocols);
    ~FrameworkServices();
    FrameworkServices(const FrameworkServices&) = delete;
    FrameworkServices& operator=(const FrameworkServices&) = delete;

    // Installs the HII database once and returns it.
    EFI_HII_PROTOCOL* installHiiDatabase();
    void installPrint();

    // Installs a Framework firmware-volume protocol over a copy of `image` on a new handle and
    // returns the handle; null when the image is refused.
    EFI_HANDLE mountVolume(const std::vector<uint8_t>& image);

    // Makes `fileName` of the volume the loaded image's own file, as firmware that loaded the
    // driver from that volume would: DeviceHandle is the volume, FilePath a firmware-file node.
    bool loadFromVolume(EFI_LOADED_IMAGE_PROTOCOL* loadedImage, const std::vector<uint8_t>& image,
                        const EFI_GUID& fileName);

    // Each of these installs its stand-in of platform/framework once, on a handle of its own,
    // and returns that handle; later calls return it again and leave the stand-in as it is.
    // Console control starts in text mode.
    EFI_HANDLE installConsoleControl();
    // The codes the platform logged during this boot; more than the log holds is a fatal error.
    EFI_HANDLE installWarningLog(const std::vector<uint32_t>& codes);
    // No pictures make a badging protocol that has neither images nor text locations.
    EFI_HANDLE installBadging(const std::vector<BadgingPicture>& pictures);
    EFI_HANDLE installDataHub();
    // Every report is kept in statusCodes() and given to `listener` when there is one; progress,
    // error and debug codes are also logged in the data hub when it is installed.
    EFI_HANDLE installStatusCode(StatusCodeListener listener = {});

    // The console control's mode; aborts when it is not installed.
    EFI_CONSOLE_CONTROL_SCREEN_MODE consoleControlMode() const;
    // The records the data hub keeps, oldest first; empty without a data hub.
    std::vector<const EFI_DATA_RECORD_HEADER*> dataHubRecords() const;
    const std::vector<StatusCodeReport>& statusCodes() const { return statusCodes_; }

private:
    struct Volume;

    static VOID ObserveStatusCode(VOID* context, EFI_STATUS_CODE_TYPE type,
                                  EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                  const EFI_GUID* callerId, const EFI_STATUS_CODE_DATA* data);
    void removeBoardProtocols();

    ProtocolDatabase& protocols_;
    HiiDatabase* hii_ = nullptr;
    EFI_HANDLE hiiHandle_ = nullptr;
    bool printInstalled_ = false;
    std::vector<std::unique_ptr<Volume>> volumes_;
    std::vector<std::vector<uint8_t>> filePaths_;
    ConsoleControlStandIn* consoleControl_ = nullptr;
    EFI_HANDLE consoleControlHandle_ = nullptr;
    WarningLogStandIn* warningLog_ = nullptr;
    EFI_HANDLE warningLogHandle_ = nullptr;
    OemBadgingStandIn* badging_ = nullptr;
    EFI_HANDLE badgingHandle_ = nullptr;
    DataHubStandIn* dataHub_ = nullptr;
    EFI_HANDLE dataHubHandle_ = nullptr;
    StatusCodeStandIn* statusCode_ = nullptr;
    EFI_HANDLE statusCodeHandle_ = nullptr;
    StatusCodeListener statusCodeListener_;
    std::vector<StatusCodeReport> statusCodes_;
};

} // namespace host
