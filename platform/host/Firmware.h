// The firmware stand-in on Linux: a small UEFI firmware whose boot services, runtime services and
// consoles behave as real firmware does, so the driver's tests run the production sources against
// it. One instance at a time is current; its service tables carry no context of their own.
#pragma once

#include "efi/LoadedImage.h"
#include "efi/SystemTable.h"
#include "platform/host/CurrentInstance.h"
#include "platform/host/GraphicsOutput.h"
#include "platform/host/Pool.h"
#include "platform/host/RuntimeServices.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class FrameworkServices;
class TextConsole;
class TextInput;
class ProtocolDatabase;
class ConfigurationTables;
class PortSpace;
class EventQueue;
class VariableStore;
class UnicodeCollation;

struct TextMode {
    uint32_t columns;
    uint32_t rows;
};

struct FirmwareOptions {
    // File that keeps the non-volatile variables across a restart; empty keeps them in memory.
    std::string variableFile;
    // Text modes of the console, mode 0 first.
    std::vector<TextMode> textModes = {{80, 25}, {80, 50}, {100, 31}};
    // Graphics modes of the display, mode 0 first; none means the machine has no graphics output.
    std::vector<GraphicsMode> graphicsModes;
    // False for a machine whose display arrives later: the test calls installGraphicsOutput().
    bool installGraphicsAtStart = true;
    // What the real-time clock shows at start; a host that restarts the machine passes the time
    // the clock had reached, as a board's battery keeps it running.
    EFI_TIME clock = DefaultStartTime();
};

class Firmware : public CurrentInstance<Firmware> {
public:
    explicit Firmware(const FirmwareOptions& options = {});
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // The firmware the service tables serve, the newest alive; aborts when there is none, which
    // is a test that calls the driver without standing a firmware under it.
    static Firmware& Current();

    EFI_SYSTEM_TABLE* systemTable();
    EFI_BOOT_SERVICES* bootServices();
    EFI_RUNTIME_SERVICES* runtimeServices();

    // Pool accounting: what is live now, the high-water mark, and a readable list of the live
    // allocations (size and the order in which they were made) for a leak assertion.
    PoolStats poolStats() const;
    std::string leakReport() const;
    // After the next `count` succeeding allocations every further one fails, as when memory
    // runs out; -1 turns failures off.
    void failAllocationsAfter(int64_t count);
    Pool& pool();
    ProtocolDatabase& protocols();
    ConfigurationTables& configurationTables();
    EventQueue& events();
    VariableStore& variables();
    RuntimeMachine& machine();

    // Virtual time in 100 ns units. It advances only when the driver waits with nothing pending,
    // or when a test advances it; due timers fire at the priority they were created with.
    uint64_t now() const;
    void advanceClock(uint64_t units);

    // ConOut (also StdErr) and ConIn of the system table, each on a handle of its own.
    TextConsole& console();
    TextInput& keyboard();
    EFI_HANDLE consoleHandle();
    EFI_HANDLE keyboardHandle();
    // The graphics output, on a handle with the device path of a display controller at PCI
    // device 2, function 0 behind the root bridge. graphics() aborts on a machine without one;
    // graphicsHandle() is null until it is installed.
    bool hasGraphics() const;
    GraphicsOutput& graphics();
    EFI_HANDLE graphicsHandle();
    // Installs the graphics output on its handle now, which tells those waiting for it; once
    // installed this does nothing.
    void installGraphicsOutput();
    // Installed at start under the current collation GUID ("en") and the older one ("eng").
    EFI_HANDLE collationHandle();

    // The handle the driver image is loaded on, with a loaded-image protocol whose DeviceHandle
    // and FilePath a test sets (the firmware volume and the driver's own file).
    EFI_HANDLE driverImageHandle();
    // The Framework stand-ins (HII database, print, firmware volumes), made on first use; the
    // driver's service globals must point at this firmware by then.
    FrameworkServices& framework();
    EFI_LOADED_IMAGE_PROTOCOL* driverLoadedImage();

    // The processor's I/O ports as the driver sees them: a 256-byte CMOS behind index port 0x70
    // and data port 0x71, the POST-code latch at port 0x80, 0xFF from every other port.
    PortSpace& ports();
    uint8_t cmos(uint8_t index) const;
    void setCmos(uint8_t index, uint8_t value);
    uint8_t postCode() const;

    // What ResetSystem does; it must not return (see host::ResetHook). A host that restarts the
    // machine calls variables().restart() before it runs the driver again.
    using ResetHook = host::ResetHook;
    void setResetHook(ResetHook hook);

    // The header CRCs of the three tables, after a test patched a member.
    void updateTableCrcs();

private:
    struct State;
    State* state_;
};

} // namespace host
