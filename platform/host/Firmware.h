// The firmware stand-in on Linux: a small UEFI firmware whose boot services, runtime services and
// consoles behave as real firmware does, so the driver's tests run the production sources against
// it. One instance at a time is current; its service tables carry no context of their own.
#pragma once

#include "efi/LoadedImage.h"
#include "efi/SystemTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class TextConsole;
class TextInput;

struct TextMode {
    uint32_t columns;
    uint32_t rows;
};

struct FirmwareOptions {
    // File that keeps the non-volatile variables across a restart; empty keeps them in memory.
    std::string variableFile;
    // Text modes of the console, mode 0 first.
    std::vector<TextMode> textModes = {{80, 25}, {80, 50}, {100, 31}};
};

struct PoolStats {
    uint64_t liveAllocations = 0;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;
    uint64_t totalAllocations = 0;
};

class Firmware {
public:
    explicit Firmware(const FirmwareOptions& options = {});
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    static Firmware& Current();

    EFI_SYSTEM_TABLE* systemTable();
    EFI_BOOT_SERVICES* bootServices();
    EFI_RUNTIME_SERVICES* runtimeServices();

    // Pool accounting: what is live now, the high-water mark, and a readable list of the live
    // allocations (size and the order in which they were made) for a leak assertion.
    PoolStats poolStats() const;
    std::string leakReport() const;
    // The allocation after the next `count` succeeding ones fails; -1 turns failures off.
    void failAllocationsAfter(int64_t count);

    // Virtual time in 100 ns units. It advances only when the driver waits with nothing pending,
    // or when a test advances it; due timers fire at the priority they were created with.
    uint64_t now() const;
    void advanceClock(uint64_t units);

    TextConsole& console();
    TextInput& keyboard();

    // The handle the driver image is loaded on, with a loaded-image protocol whose DeviceHandle
    // and FilePath a test sets (the firmware volume and the driver's own file).
    EFI_HANDLE driverImageHandle();
    EFI_LOADED_IMAGE_PROTOCOL* driverLoadedImage();

    // Restarts the machine as a reset would: volatile variables go, non-volatile ones stay.
    using ResetHook = void (*)(EFI_RESET_TYPE type, EFI_STATUS status);
    void setResetHook(ResetHook hook);

private:
    struct State;
    State* state_;
};

} // namespace host
