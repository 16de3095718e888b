// The boot log of a simulated boot: the keys that came in, the flows requested through
// "BootFlow", every variable write and delete with its bytes, the protocols installed with a
// null interface (the driver's announcements), the status codes reported, image loads that
// failed, the images started and how they returned, legacy boots, resets and, when asked, every
// call to the text console. It is gathered at the
// firmware's seams (the SetVariable and StartImage members of the service tables, the console's
// and the handle database's observers), so the driver runs unchanged.
#pragma once

#include "efi/BootServices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {
class Firmware;
}

namespace sim {

struct BootLogEntry {
    uint64_t at = 0;
    std::string text;
};

struct BootLogOptions {
    // Every text-output call that changes the screen (SetMode, SetAttribute, SetCursorPosition,
    // OutputString, ClearScreen, EnableCursor, Reset), as `text CALL`.
    bool textOutput = false;
    // The bytes of a variable write shown in hex; the rest is counted.
    size_t dataBytes = 64;
};

class BootLog {
public:
    explicit BootLog(BootLogOptions options = {}) : options_(options) {}

    // Wraps the firmware's SetVariable and StartImage and watches its console and handle
    // database; one log is attached at a time, until the next Attach.
    void Attach(host::Firmware& firmware);

    // Called after a started image returned, with its status, on the driver's thread.
    using ImageReturned = std::function<void(EFI_STATUS status)>;
    void SetImageReturned(ImageReturned hook) { imageReturned_ = std::move(hook); }
    // Called as an image is about to start, on the driver's thread.
    void SetImageStarting(std::function<void()> hook) { imageStarting_ = std::move(hook); }

    void Add(std::string text);
    // A status code the platform's status-code protocol received.
    void AddStatusCode(uint32_t type, uint32_t value, uint32_t instance);
    const std::vector<BootLogEntry>& entries() const { return entries_; }
    // One line per entry: the virtual time in seconds, then the text.
    std::string Format() const;

private:
    static EFI_STATUS EFIAPI SetVariable(const CHAR16* name, const EFI_GUID* guid,
                                         UINT32 attributes, UINTN dataSize, const VOID* data);
    static EFI_STATUS EFIAPI StartImage(EFI_HANDLE image, UINTN* exitDataSize, CHAR16** exitData);
    static EFI_STATUS EFIAPI LoadImage(BOOLEAN bootPolicy, EFI_HANDLE parent,
                                       EFI_DEVICE_PATH_PROTOCOL* path, VOID* source,
                                       UINTN sourceSize, EFI_HANDLE* image);
    void addWrite(const CHAR16* name, const EFI_GUID& guid, UINT32 attributes, UINTN dataSize,
                  const VOID* data, EFI_STATUS status);

    BootLogOptions options_;
    host::Firmware* firmware_ = nullptr;
    std::vector<BootLogEntry> entries_;
    ImageReturned imageReturned_;
    std::function<void()> imageStarting_;
};

} // namespace sim
