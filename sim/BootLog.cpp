/*
 * Records what a simulated driver does by putting wrappers in the firmware's service tables and
 * observers on its console and handle database. Attach saves the real SetVariable, StartImage and
 * LoadImage in file-level pointers and then installs the wrappers, which have no object argument
 * and so find the log through Attached. Each wrapper passes its call on unchanged and returns the
 * real status. Whatever the source, entries go through Add, which stamps them with the firmware's
 * clock, and Format turns them into lines. The helpers in the unnamed namespace only build the
 * text of entries.
 */
#include "sim/BootLog.h"

#include "bootflow/BootFlow.h"
#include "efi/LoadedImage.h"
#include "platform/host/Firmware.h"
#include "platform/host/ProtocolDatabase.h"
#include "platform/host/TextConsole.h"
#include "platform/host/Utf8.h"
#include "platform/uefi/testloader/DevicePathText.h"
#include "sim/LogNames.h"

#include <cstdio>
#include <iterator>

namespace sim {

namespace {

// The log the wrappers write to and the members they stand in front of; one log is attached.
BootLog* Attached = nullptr;
EFI_SET_VARIABLE RealSetVariable = nullptr;
EFI_IMAGE_START RealStartImage = nullptr;
EFI_IMAGE_LOAD RealLoadImage = nullptr;

// Stops at the first NUL or after maxUnits UTF-16 units, whichever comes first, so a text that
// lacks its terminator is still read within bounds.
std::string Text(const CHAR16* text, size_t maxUnits) {
    std::u16string units;
    for (size_t i = 0; i < maxUnits && text[i] != 0; i++) {
        units.push_back(text[i]);
    }
    return host::Utf16ToUtf8(units);
}

// Each known bit is cleared once named, so what remains is printed as one hex number: 0x07 gives
// "nv,bs,rt" and 0x87 gives "nv,bs,rt,0x80". No bits at all gives "none".
std::string AttributeText(UINT32 attributes) {
    std::string text;
    const std::pair<UINT32, const char*> FLAGS[] = {
        {0x01, "nv"},   {0x02, "bs"},        {0x04, "rt"},    {0x08, "hw-error"},
        {0x10, "auth"}, {0x20, "time-auth"}, {0x40, "append"}};
    for (const auto& [bit, name] : FLAGS) {
        if ((attributes & bit) != 0) {
            text += text.empty() ? name : std::string(",") + name;
            attributes &= ~bit;
        }
    }
    if (attributes != 0) {
        char rest[16];
        std::snprintf(rest, sizeof(rest), "0x%X", attributes);
        text += text.empty() ? rest : std::string(",") + rest;
    }
    return text.empty() ? "none" : text;
}

// As the store reads a write (UEFI 2.x, SetVariable): no data or no access deletes, unless it
// appends.
bool IsDelete(UINT32 attributes, UINTN dataSize) {
    // An append of no data therefore counts as a write of size 0, not as a delete.
    constexpr UINT32 ACCESS = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    return (attributes & EFI_VARIABLE_APPEND_WRITE) == 0 &&
           (dataSize == 0 || (attributes & ACCESS) == 0);
}

// The file-path nodes of an image's path, joined: what a person recognises the image by.
std::string FileNames(const EFI_DEVICE_PATH_PROTOCOL* path) {
    std::string names;
    // The 4096-byte cap ends the walk on a path that lacks its end node. A node shorter than its
    // own header ends it too, since a length of 0 would never move the walk forward.
    for (size_t walked = 0; path != nullptr && walked < 4096;) {
        size_t length = DevicePathNodeLength(path);
        if (path->Type == END_DEVICE_PATH_TYPE || length < sizeof(*path)) {
            break;
        }
        if (path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_FILEPATH_DP) {
            // The name follows the 4-byte node header and is counted in 2-byte units: a node of
            // length 24 holds at most 10. Text drops the terminator, so names from several nodes
            // join without a NUL between them.
            names += Text(reinterpret_cast<const CHAR16*>(path + 1), (length - sizeof(*path)) / 2);
        }
        walked += length;
        path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
            reinterpret_cast<const uint8_t*>(path) + length);
    }
    return names.empty() ? "(no file path)" : names;
}

// A whole path in UEFI's text form, as the shell shows it.
std::string PathText(const EFI_DEVICE_PATH_PROTOCOL* path) {
    if (path == nullptr) {
        return "(no device path)";
    }
    CHAR16 text[1024];
    UINTN length = DevicePathToText(path, 64, text, std::size(text));
    return host::Utf16ToUtf8(std::u16string(text, length));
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
        // LoadOptionsSize is in bytes, hence the halving. The options are shown as UTF-16 text and
        // end at the first NUL.
        text += Text(static_cast<const CHAR16*>(loaded->LoadOptions), loaded->LoadOptionsSize / 2);
    }
    return text + "\"";
}

} // namespace

// Both the static pointer and the observers hold this object's address, so the log must stay alive
// and in place for as long as the firmware can call them.
void BootLog::Attach(host::Firmware& firmware) {
    firmware_ = &firmware;
    Attached = this;
    // The real members have to be read before the tables are overwritten below; the other way
    // round, each wrapper would call itself.
    RealSetVariable = firmware.runtimeServices()->SetVariable;
    RealStartImage = firmware.bootServices()->StartImage;
    RealLoadImage = firmware.bootServices()->LoadImage;
    firmware.runtimeServices()->SetVariable = SetVariable;
    firmware.bootServices()->StartImage = StartImage;
    firmware.bootServices()->LoadImage = LoadImage;
    // The table headers carry a CRC over their contents, which the replaced members have just
    // changed.
    firmware.updateTableCrcs();
    firmware.protocols().setArrivalObserver(
        [this](EFI_HANDLE, const EFI_GUID& protocol, VOID* interface) {
            if (interface == nullptr) {
                Add("announce " + AnnouncementText(protocol));
            }
        });
    if (!options_.textOutput) {
        return;
    }
    // These two calls only ask the console something and leave the screen as it was, so they are
    // kept out; a call that failed is logged with its status.
    firmware.console().setCallObserver([this](const host::ConsoleCall& call) {
        if (call.kind == host::ConsoleCallKind::QueryMode ||
            call.kind == host::ConsoleCallKind::TestString) {
            return;
        }
        Add("text " + host::RenderCall(call) +
            (EFI_ERROR(call.status) ? " failed " + StatusText(call.status) : ""));
    });
}

void BootLog::Add(std::string text) {
    // Entries added before Attach have no clock to read and get time 0.
    entries_.push_back({firmware_ == nullptr ? 0 : firmware_->now(), std::move(text)});
}

// The low byte of the type chooses the word and the top byte is the severity, shown only when it
// is set. Type 0x80000002 with value 0x1234 and instance 0 gives "status error 0x00001234 severity
// 0x80000000"; a low byte of 4 or more gives "code".
void BootLog::AddStatusCode(uint32_t type, uint32_t value, uint32_t instance) {
    const char* const KINDS[] = {"status", "progress", "error", "debug"};
    uint32_t kind = type & 0xFF;
    char text[96];
    std::snprintf(text, sizeof(text), "status %s 0x%08X", kind < 4 ? KINDS[kind] : "code", value);
    std::string entry = text;
    if ((type & 0xFF000000) != 0) {
        std::snprintf(text, sizeof(text), " severity 0x%08X", type & 0xFF000000);
        entry += text;
    }
    if (instance != 0) {
        entry += " instance " + std::to_string(instance);
    }
    Add(entry);
}

std::string BootLog::Format() const {
    std::string text;
    for (const BootLogEntry& entry : entries_) {
        char time[32];
        // Times count 100 ns units, so 10000000 make a second and 10000 a millisecond. An entry at
        // 12345678 is printed as "   1.234s ".
        std::snprintf(time, sizeof(time), "%4llu.%03llus ",
                      static_cast<unsigned long long>(entry.at / 10000000),
                      static_cast<unsigned long long>(entry.at / 10000 % 1000));
        text += time + entry.text + "\n";
    }
    return text;
}

EFI_STATUS EFIAPI BootLog::SetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                       UINTN dataSize, const VOID* data) {
    // The real call goes first so that the entry can tell its status. A call with a null name or
    // GUID still reaches the firmware, but leaves no entry because there is nothing to name it by.
    EFI_STATUS status = RealSetVariable(name, guid, attributes, dataSize, data);
    if (name != nullptr && guid != nullptr) {
        Attached->addWrite(name, *guid, attributes, dataSize, data, status);
    }
    return status;
}

void BootLog::addWrite(const CHAR16* name, const EFI_GUID& guid, UINT32 attributes, UINTN dataSize,
                       const VOID* data, EFI_STATUS status) {
    std::string text = Text(name, 256);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (text == "BootFlow" && GuidEquals(guid, BOOT_FLOW_VARIABLE_GUID) && dataSize >= 4 &&
        bytes != nullptr) {
        // The first four bytes are read as a little-endian number: 03 00 00 00 logs "flow 3". This
        // entry is added as well as the write's own, and ahead of it.
        uint32_t flow = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
        Add("flow " + std::to_string(flow));
    }
    std::string entry = text + " " + VariableGuidText(guid);
    if (IsDelete(attributes, dataSize)) {
        entry = "delete " + entry;
    } else {
        entry = "write " + entry + " " + AttributeText(attributes) + " size " +
                std::to_string(dataSize);
        if (bytes != nullptr) {
            entry += " " + HexText(bytes, dataSize, options_.dataBytes);
        }
    }
    Add(entry + (EFI_ERROR(status) ? " failed " + StatusText(status) : ""));
}

EFI_STATUS EFIAPI BootLog::LoadImage(BOOLEAN bootPolicy, EFI_HANDLE parent,
                                     EFI_DEVICE_PATH_PROTOCOL* path, VOID* source, UINTN sourceSize,
                                     EFI_HANDLE* image) {
    EFI_STATUS status = RealLoadImage(bootPolicy, parent, path, source, sourceSize, image);
    // Only failures are logged here; an image that loads shows up when StartImage is called for
    // it.
    if (EFI_ERROR(status)) {
        std::string what = source != nullptr ? "an image from memory" : PathText(path);
        Attached->Add("load " + what + " failed " + StatusText(status));
    }
    return status;
}

EFI_STATUS EFIAPI BootLog::StartImage(EFI_HANDLE image, UINTN* exitDataSize, CHAR16** exitData) {
    // The image is described before it runs, because an application is unloaded once it exits and
    // its loaded-image protocol goes with it. An image that never returns still leaves its start
    // in the log.
    Attached->Add("start " + ImageText(image));
    if (Attached->imageStarting_) {
        Attached->imageStarting_();
    }
    EFI_STATUS status = RealStartImage(image, exitDataSize, exitData);
    // EFI_ERROR is false for warning codes, so an image that returns a warning is logged as
    // "success"; the hook below gets the exact status.
    Attached->Add("image returned " + (EFI_ERROR(status) ? StatusText(status) : "success"));
    if (Attached->imageReturned_) {
        Attached->imageReturned_(status);
    }
    return status;
}

} // namespace sim
