#include "sim/HangWatch.h"

#include "platform/host/Firmware.h"

namespace sim {

namespace {

HangWatch* Attached = nullptr;

// The wall clock is read once every so many calls: reading it on every call would cost more
// than most services.
constexpr uint64_t WALL_CLOCK_STRIDE = 4096;

// A stand-in for one member of a service table: it counts the call and passes it on.
template <auto Member, typename Pointer> struct Counted;

// Member is part of the type so that each service gets its own `real`, even where signatures
// agree, as with SignalEvent and CloseEvent.
template <auto Member, typename Result, typename... Arguments>
struct Counted<Member, Result(EFIAPI*)(Arguments...)> {
    static inline Result(EFIAPI* real)(Arguments...) = nullptr;

    static Result EFIAPI Call(Arguments... arguments) {
        // Counting comes first, so a call that crosses a limit is reported before the service
        // runs.
        if (Attached != nullptr) {
            Attached->Count();
        }
        return real(arguments...);
    }
};

template <auto Member, typename Table> void Wrap(Table* table) {
    using Pointer = std::remove_reference_t<decltype(table->*Member)>;
    // The original must be saved before the slot is overwritten, or Call would forward to itself.
    Counted<Member, Pointer>::real = table->*Member;
    table->*Member = &Counted<Member, Pointer>::Call;
}

template <auto... Members, typename Table> void WrapAll(Table* table) {
    (Wrap<Members>(table), ...);
}

void WrapBootServices(EFI_BOOT_SERVICES* services) {
    using T = EFI_BOOT_SERVICES;
    WrapAll<&T::RaiseTPL, &T::RestoreTPL, &T::AllocatePages, &T::FreePages, &T::GetMemoryMap,
            &T::AllocatePool, &T::FreePool, &T::CreateEvent, &T::SetTimer, &T::WaitForEvent,
            &T::SignalEvent, &T::CloseEvent, &T::CheckEvent, &T::InstallProtocolInterface,
            &T::ReinstallProtocolInterface, &T::UninstallProtocolInterface, &T::HandleProtocol,
            &T::RegisterProtocolNotify, &T::LocateHandle, &T::LocateDevicePath,
            &T::InstallConfigurationTable, &T::LoadImage, &T::StartImage, &T::Exit, &T::UnloadImage,
            &T::GetNextMonotonicCount, &T::Stall, &T::SetWatchdogTimer, &T::ConnectController,
            &T::DisconnectController, &T::OpenProtocol, &T::CloseProtocol,
            &T::OpenProtocolInformation, &T::ProtocolsPerHandle, &T::LocateHandleBuffer,
            &T::LocateProtocol, &T::CalculateCrc32, &T::CopyMem, &T::SetMem, &T::CreateEventEx>(
        services);
}

void WrapRuntimeServices(EFI_RUNTIME_SERVICES* services) {
    using T = EFI_RUNTIME_SERVICES;
    WrapAll<&T::GetTime, &T::SetTime, &T::GetVariable, &T::GetNextVariableName, &T::SetVariable,
            &T::ResetSystem, &T::QueryVariableInfo>(services);
}

} // namespace

void HangWatch::Attach(host::Firmware& firmware) {
    firmware_ = &firmware;
    start_ = firmware.now();
    lastNow_ = firmware.now();
    calls_ = 0;
    since_ = std::chrono::steady_clock::now();
    Attached = this;
    WrapBootServices(firmware.bootServices());
    WrapRuntimeServices(firmware.runtimeServices());
    // The table headers hold a CRC32 over their contents, which the swapped pointers have changed.
    firmware.updateTableCrcs();
}

void HangWatch::Detach() {
    // An older watch being destroyed must not switch off one attached after it.
    if (Attached == this) {
        Attached = nullptr;
    }
}

void HangWatch::Count() {
    uint64_t now = firmware_->now();
    if (now != lastNow_) {
        lastNow_ = now;
        calls_ = 0;
        since_ = std::chrono::steady_clock::now();
        // Elapsed virtual time can only change when the clock moves, so checking the limit in this
        // branch is enough.
        if (now - start_ > limits_.virtualTime) {
            ended_(Overrun::TimeLimit, "the time limit ran out");
        }
        return;
    }
    // With the default limit, the 5,000,001st counted call at one instant is the one reported.
    if (++calls_ > limits_.calls) {
        ended_(Overrun::Hung, "the driver made " + std::to_string(limits_.calls) +
                                  " service calls without waiting: virtual time stood still");
    }
    if (calls_ % WALL_CLOCK_STRIDE == 0 &&
        std::chrono::steady_clock::now() - since_ > limits_.wallClock) {
        ended_(Overrun::Hung,
               "the driver ran for " + std::to_string(limits_.wallClock.count()) +
                   " seconds of wall-clock time without waiting: virtual time stood still");
    }
}

} // namespace sim
