#include "sim/BootLog.h"

#include "bootflow/BootFlow.h"
#include "efi/LoadedImage.h"
#include "efi/RuntimeServices.h"
#include "platform/host/Firmware.h"
#include "platform/host/Utf8.h"

#include <cstdio>

namespace sim {

namespace {

// The log the wrappers write to and the members they stand in front of; one log is attached.
BootLog* Attached = nullptr;
EFI_GET_VARIABLE RealGetVariable = nullptr;
EFI_SET_VARIABLE RealSetVariable = nullptr;
EFI_IMAGE_START RealStartImage = nullptr;

std::string Text(const CHAR16* text, size_t maxUnits) {
    std::u16string units;
    for (size_t i = 0; i < maxUnits && text[i] != 0; i++) {
        units.push_back(text[i]);
    }
    return host::Utf16ToUtf8(units);
}

std::string AttributeText(UINT32 attributes) {
    std::string text;
    const std::pair<UINT32, const char*> FLAGS[] = {{1, "nv"}, {2, "bs"}, {4, "rt"}};
    for (const auto& [bit, name] : FLAGS) {
        if ((attributes & bit) != 0) {
            text += text.empty() ? name : std::string(",") + name;
        }
    }
    return text.empty() ? "delete" : text;
}

// The file-path nodes of an image's path, joined: what a person recognises the image by.
std::string FileNames(const EFI_DEVICE_PATH_PROTOCOL* path) {
    std::string names;
    for (size_t walked = 0; path != nullptr && walked < 4096;) {
        size_t length = DevicePathNodeLength(path);
        if (path->Type == END_DEVICE_PATH_TYPE || length < sizeof(*path)) {
            break;
        }
        if (path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_FILEPATH_DP) {
            names += Text(reinterpret_cast<const CHAR16*>(path + 1), (length - sizeof(*path)) / 2);
        }
        walked += length;
        path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
            reinterpret_cast<const uint8_t*>(path) + length);
    }
    return names.empty() ? "(no file path)" : names;
}

// The variables an operating system sets for the next boot (BootNext, OsIndications) and the
// one that says what the firmware supports; other reads would drown the log.
bool IsLoggedRead(const std::string& name, const EFI_GUID& guid) {
    return GuidEquals(guid, EFI_GLOBAL_VARIABLE) &&
           (name == "BootNext" || name == "OsIndications" || name == "OsIndicationsSupported");
}

std::string ImageText(EFI_HANDLE image) {
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    EFI_GUID guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
    if (EFI_ERROR(host::Firmware::Current().bootServices()->HandleProtocol(
            image, &guid, reinterpret_cast<VOID**>(&loaded)))) {
        return "an image without a loaded-image protocol";
    }
    std::string text = FileNames(loaded->FilePath) + " options \"";
    if (loaded->LoadOptions != nullptr) {
        text += Text(static_cast<const CHAR16*>(loaded->LoadOptions), loaded->LoadOptionsSize / 2);
    }
    return text + "\"";
}

} // namespace

void BootLog::Attach(host::Firmware& firmware) {
    firmware_ = &firmware;
    Attached = this;
    RealGetVariable = firmware.runtimeServices()->GetVariable;
    RealSetVariable = firmware.runtimeServices()->SetVariable;
    firmware.runtimeServices()->GetVariable = GetVariable;
    RealStartImage = firmware.bootServices()->StartImage;
    firmware.runtimeServices()->SetVariable = SetVariable;
    firmware.bootServices()->StartImage = StartImage;
    firmware.updateTableCrcs();
}

void BootLog::Add(std::string text) {
    entries_.push_back({firmware_ == nullptr ? 0 : firmware_->now(), std::move(text)});
}

std::string BootLog::Format() const {
    std::string text;
    for (const BootLogEntry& entry : entries_) {
        char time[32];
        std::snprintf(time, sizeof(time), "%4llu.%03llus ",
                      static_cast<unsigned long long>(entry.at / 10000000),
                      static_cast<unsigned long long>(entry.at / 10000 % 1000));
        text += time + entry.text + "\n";
    }
    return text;
}

// A read asks twice, for the size and then for the data; the answer that ends it is logged.
EFI_STATUS EFIAPI BootLog::GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                                       UINTN* dataSize, VOID* data) {
    EFI_STATUS status = RealGetVariable(name, guid, attributes, dataSize, data);
    if (name == nullptr || guid == nullptr || dataSize == nullptr ||
        status == EFI_BUFFER_TOO_SMALL || !IsLoggedRead(Text(name, 256), *guid)) {
        return status;
    }
    std::string text = "read " + Text(name, 256);
    if (status == EFI_NOT_FOUND) {
        Attached->Add(text + " missing");
        return status;
    }
    char code[32];
    std::snprintf(code, sizeof(code), " failed 0x%llX", static_cast<unsigned long long>(status));
    Attached->Add(text + " size " + std::to_string(*dataSize) + (EFI_ERROR(status) ? code : ""));
    return status;
}

EFI_STATUS EFIAPI BootLog::SetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                       UINTN dataSize, const VOID* data) {
    EFI_STATUS status = RealSetVariable(name, guid, attributes, dataSize, data);
    if (name == nullptr || guid == nullptr) {
        return status;
    }
    std::string text = Text(name, 256);
    if (text == "BootFlow" && GuidEquals(*guid, BOOT_FLOW_VARIABLE_GUID) && dataSize >= 4 &&
        data != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        uint32_t flow = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
        Attached->Add("flow " + std::to_string(flow));
    }
    Attached->Add("write " + text + " " + AttributeText(attributes) + " size " +
                  std::to_string(dataSize) + (EFI_ERROR(status) ? " failed" : ""));
    return status;
}

EFI_STATUS EFIAPI BootLog::StartImage(EFI_HANDLE image, UINTN* exitDataSize, CHAR16** exitData) {
    Attached->Add("start " + ImageText(image));
    if (Attached->imageStarting_) {
        Attached->imageStarting_();
    }
    EFI_STATUS status = RealStartImage(image, exitDataSize, exitData);
    char code[32];
    std::snprintf(code, sizeof(code), "0x%llX", static_cast<unsigned long long>(status));
    Attached->Add(std::string("image returned ") + (EFI_ERROR(status) ? code : "success"));
    if (Attached->imageReturned_) {
        Attached->imageReturned_(status);
    }
    return status;
}

} // namespace sim
