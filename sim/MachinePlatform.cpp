#include "sim/MachinePlatform.h"

#include "efi/platform/BootManagerProtocol.h"
#include "platform/framework/JpegDecoderStandIn.h"
#include "platform/host/ConfigurationTables.h"
#include "platform/host/FatalError.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/PortSpace.h"
#include "platform/host/Utf8.h"
#include "sim/LogNames.h"
#include "tests/support/HobListBuilder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// A picture larger than this is not one a board's flash holds.
constexpr std::uintmax_t MAX_PICTURE_SIZE = 16 * 1024 * 1024;

std::string CallText(const MachinePlatformCall& call) {
    using Kind = MachinePlatformCall::Kind;
    std::string text = "\"" + host::Utf16ToUtf8(call.text) + "\"";
    switch (call.kind) {
    case Kind::Print:
        return "PrintBootMessage " + text;
    case Kind::PrintInPlace:
        return "PrintBootMessageInPlace " + text + " mode " + std::to_string(call.mode);
    case Kind::DrawString:
        return "DrawGraphicsString " + text + " at " + std::to_string(call.x) + "," +
               std::to_string(call.y) + " placement " + std::to_string(call.placement);
    case Kind::HideLogo:
        return "HideBootLogo";
    case Kind::Variable:
        break;
    }
    return "SetVariable " + host::Utf16ToUtf8(call.variable.name);
}

} // namespace

bool LoadMachinePictures(MachineDescription& machine, std::string* message) {
    for (MachinePicture& picture : machine.pictures) {
        std::filesystem::path path(picture.file);
        if (path.is_relative() && !machine.folder.empty()) {
            path = std::filesystem::path(machine.folder) / path;
        }
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(path, error);
        std::ifstream file(path, std::ios::binary);
        if (error || !file || size > MAX_PICTURE_SIZE) {
            *message =
                "the badging picture " + path.string() +
                (size > MAX_PICTURE_SIZE && !error ? " is larger than 16 MiB" : " cannot be read");
            return false;
        }
        picture.bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    return true;
}

std::vector<host::GraphicsMode> GraphicsModesOf(const MachineDescription& machine) {
    std::vector<host::GraphicsMode> modes;
    for (const auto& [width, height] : machine.graphicsModes) {
        modes.push_back({width, height});
    }
    return modes;
}

MachinePlatform::MachinePlatform(host::Firmware& firmware, const MachineDescription& machine,
                                 BootLog& log)
    : firmware_(firmware), log_(log) {
    host::FrameworkServices& framework = firmware.framework();
    framework.installConsoleControl();
    framework.installWarningLog(machine.warnings);
    framework.installDataHub();
    framework.installStatusCode([&log](const host::StatusCodeReport& report) {
        log.AddStatusCode(report.type, report.value, report.instance);
    });
    EFI_HANDLE decoder = nullptr;
    (void)InstallJpegDecoderStandIn(&decoder);
    installBadging(firmware, machine);
    installHobList(firmware, machine);
    firmware.ports().write(host::PORT_POST_CODE, machine.postCode);
    scheduleCalls(firmware, machine);
}

MachinePlatform::~MachinePlatform() {
    for (TimedCall& timed : calls_) {
        firmware_.bootServices()->CloseEvent(timed.event);
    }
}

void MachinePlatform::installBadging(host::Firmware& firmware, const MachineDescription& machine) {
    if (!machine.badging) {
        return;
    }
    std::vector<host::BadgingPicture> pictures;
    for (const MachinePicture& picture : machine.pictures) {
        pictures.push_back(
            {picture.type, static_cast<EFI_BADGING_FORMAT>(picture.format), picture.bytes,
             static_cast<EFI_BADGING_DISPLAY_ATTRIBUTE>(picture.placement), picture.x, picture.y});
    }
    firmware.framework().installBadging(pictures);
}

void MachinePlatform::installHobList(host::Firmware& firmware, const MachineDescription& machine) {
    HobListBuilder builder(machine.bootMode);
    if (machine.manufacturingMode) {
        builder.guidHob(MANUFACTURING_DEFAULTS_HOB_GUID, ManufacturingDefaultsHobData());
    }
    for (const MachineHob& hob : machine.hobs) {
        switch (hob.kind) {
        case MachineHob::Kind::Guid:
            builder.guidHob(hob.guid, hob.data);
            break;
        case MachineHob::Kind::Other:
            builder.otherHob(hob.type, hob.length);
            break;
        case MachineHob::Kind::ManufacturingMarker:
            builder.guidHob(MANUFACTURING_DEFAULTS_HOB_GUID,
                            ManufacturingDefaultsHobData(hob.marker));
            break;
        case MachineHob::Kind::End:
            builder.otherHob(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER));
            break;
        }
    }
    hobList_ = builder.build();
    firmware.configurationTables().install(&EFI_HOB_LIST_GUID, hobList_.data());
}

void MachinePlatform::scheduleCalls(host::Firmware& firmware, const MachineDescription& machine) {
    EFI_BOOT_SERVICES* services = firmware.bootServices();
    // The contexts are handed out by address: the vector never grows after this.
    calls_.reserve(machine.platformCalls.size());
    for (const MachinePlatformCall& call : machine.platformCalls) {
        calls_.push_back({this, &call, nullptr});
        TimedCall& timed = calls_.back();
        if (EFI_ERROR(services->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CallDue,
                                            &timed, &timed.event)) ||
            EFI_ERROR(services->SetTimer(timed.event, TimerRelative, call.at))) {
            host::FatalError("the platform's timed call could not be scheduled");
        }
    }
}

VOID EFIAPI MachinePlatform::CallDue(EFI_EVENT, VOID* context) {
    auto* timed = static_cast<TimedCall*>(context);
    EFI_STATUS status = timed->platform->call(*timed->call);
    timed->platform->log_.Add("platform " + CallText(*timed->call) + ": " + StatusText(status));
}

EFI_STATUS MachinePlatform::call(const MachinePlatformCall& call) {
    using Kind = MachinePlatformCall::Kind;
    if (call.kind == Kind::Variable) {
        const MachineVariable& variable = call.variable;
        return firmware_.runtimeServices()->SetVariable(variable.name.c_str(), &variable.guid,
                                                        variable.attributes, variable.data.size(),
                                                        variable.data.data());
    }
    VOID* interface = nullptr;
    if (EFI_ERROR(firmware_.bootServices()->LocateProtocol(&BOOT_MANAGER_PROTOCOL_GUID, nullptr,
                                                           &interface))) {
        return EFI_NOT_FOUND;
    }
    auto* bootManager = static_cast<BOOT_MANAGER_PROTOCOL*>(interface);
    const CHAR16* text = call.text.c_str();
    switch (call.kind) {
    case Kind::Print:
        return bootManager->PrintBootMessage(text);
    case Kind::PrintInPlace:
        return bootManager->PrintBootMessageInPlace(text, call.mode);
    case Kind::DrawString:
        return bootManager->DrawGraphicsString(text, call.x, call.y, call.placement,
                                               call.foreground, call.background);
    case Kind::HideLogo:
    case Kind::Variable:
        break;
    }
    return bootManager->HideBootLogo();
}

} // namespace sim
