/*
 * Serves the UEFI runtime services from a machine object that joins the virtual time of an event
 * queue to the real-time clock and a reset hook. Plain EFIAPI functions fill the service table;
 * each time or reset call finds the current machine when it is made, while the variable calls go
 * to the current variable store instead. Services with no counterpart here answer EFI_UNSUPPORTED.
 * A reset never returns to its caller: either the hook leaves by another way or the run ends with
 * a fatal error.
 */
#include "platform/host/RuntimeServices.h"

#include "platform/host/FatalError.h"
#include "platform/host/VariableStore.h"

namespace host {

namespace {

const char* ResetName(EFI_RESET_TYPE type) {
    constexpr const char* NAMES[] = {"cold", "warm", "shutdown", "platform-specific"};
    // The bound keeps a type beyond the four known ones from reading past the array, since a
    // caller can pass a number that is no valid reset type.
    return type <= EfiResetPlatformSpecific ? NAMES[type] : "unknown";
}

} // namespace

// The clock is tied to the queue's present time, not to zero, so `start` is what it shows at the
// moment of construction even if virtual time has already advanced.
RuntimeMachine::RuntimeMachine(const EventQueue& events, const EFI_TIME& start)
    : events_(events), clock_(start, events.now()) {}

RuntimeMachine& RuntimeMachine::Current() {
    // Ends the run with a message, as a reference has no null to return and the callers below use
    // it unchecked.
    if (Newest() == nullptr) {
        FatalError("a runtime service was called with no runtime machine");
    }
    return *Newest();
}

// The time is worked out from the queue's present virtual time, so two reads without an advance in
// between give the same answer. `capabilities` is optional, `time` is not.
EFI_STATUS RuntimeMachine::getTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) const {
    if (time == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *time = clock_.timeAt(events_.now());
    if (capabilities != nullptr) {
        *capabilities = RealTimeClock::Capabilities();
    }
    return EFI_SUCCESS;
}

EFI_STATUS RuntimeMachine::setTime(const EFI_TIME* time) {
    if (time == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Setting and reading must use the same queue, because the clock counts from the virtual time
    // stored here. An impossible time is refused by the clock, which then keeps its old setting.
    return clock_.setTime(*time, events_.now());
}

// Replaces the earlier hook. An empty one puts the machine back in the state where a reset is
// fatal.
void RuntimeMachine::setResetHook(ResetHook hook) {
    resetHook_ = std::move(hook);
}

void RuntimeMachine::reset(EFI_RESET_TYPE type, EFI_STATUS status) {
    // Widened so that the argument matches %llx whatever integer type EFI_STATUS is on the host.
    unsigned long long code = status;
    if (!resetHook_) {
        FatalError("ResetSystem(%s, 0x%llx) with no reset hook to restart the machine",
                   ResetName(type), code);
    }
    // The hook has to leave without returning, for example by throwing, because code that calls
    // ResetSystem is not written to go on after it. A hook that does return falls into the fatal
    // error below.
    resetHook_(type, status);
    FatalError("the reset hook returned from ResetSystem(%s, 0x%llx), which never returns",
               ResetName(type), code);
}

namespace {

EFI_STATUS EFIAPI GetTimeService(EFI_TIME* Time, EFI_TIME_CAPABILITIES* Capabilities) {
    return RuntimeMachine::Current().getTime(Time, Capabilities);
}

EFI_STATUS EFIAPI SetTimeService(EFI_TIME* Time) {
    return RuntimeMachine::Current().setTime(Time);
}

// Wakeup alarms are not supported; the outputs are left unwritten, so a caller must look at the
// status first.
EFI_STATUS EFIAPI GetWakeupTimeService(BOOLEAN* Enabled, BOOLEAN* Pending, EFI_TIME* Time) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetWakeupTimeService(BOOLEAN Enable, EFI_TIME* Time) {
    return EFI_UNSUPPORTED;
}

// No virtual map is ever applied, so the runtime services stay at the addresses they were called
// at.
EFI_STATUS EFIAPI SetVirtualAddressMapService(UINTN MemoryMapSize, UINTN DescriptorSize,
                                              UINT32 DescriptorVersion,
                                              EFI_MEMORY_DESCRIPTOR* VirtualMap) {
    return EFI_UNSUPPORTED;
}

// `*Address` is left as it was, in keeping with the refused address map.
EFI_STATUS EFIAPI ConvertPointerService(UINTN DebugDisposition, VOID** Address) {
    return EFI_UNSUPPORTED;
}

// Variables live in a store with a current instance of its own, so this call works without a
// runtime machine.
EFI_STATUS EFIAPI GetVariableService(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                     UINT32* Attributes, UINTN* DataSize, VOID* Data) {
    return VariableStore::Current().getVariable(VariableName, VendorGuid, Attributes, DataSize,
                                                Data);
}

EFI_STATUS EFIAPI GetNextVariableNameService(UINTN* VariableNameSize, CHAR16* VariableName,
                                             EFI_GUID* VendorGuid) {
    return VariableStore::Current().getNextVariableName(VariableNameSize, VariableName, VendorGuid);
}

EFI_STATUS EFIAPI SetVariableService(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                     UINT32 Attributes, UINTN DataSize, const VOID* Data) {
    return VariableStore::Current().setVariable(VariableName, VendorGuid, Attributes, DataSize,
                                                Data);
}

EFI_STATUS EFIAPI GetNextHighMonotonicCountService(UINT32* HighCount) {
    return EFI_UNSUPPORTED;
}

// The reset data is dropped: the hook learns only the type and the status.
VOID EFIAPI ResetSystemService(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                               VOID* ResetData) {
    RuntimeMachine::Current().reset(ResetType, ResetStatus);
}

EFI_STATUS EFIAPI UpdateCapsuleService(EFI_CAPSULE_HEADER** CapsuleHeaderArray, UINTN CapsuleCount,
                                       EFI_PHYSICAL_ADDRESS ScatterGatherList) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI QueryCapsuleCapabilitiesService(EFI_CAPSULE_HEADER** CapsuleHeaderArray,
                                                  UINTN CapsuleCount, UINT64* MaximumCapsuleSize,
                                                  EFI_RESET_TYPE* ResetType) {
    return EFI_UNSUPPORTED;
}

// The three limits are filled in by the store, which also judges the attributes.
EFI_STATUS EFIAPI QueryVariableInfoService(UINT32 Attributes, UINT64* MaximumVariableStorageSize,
                                           UINT64* RemainingVariableStorageSize,
                                           UINT64* MaximumVariableSize) {
    return VariableStore::Current().queryVariableInfo(
        Attributes, MaximumVariableStorageSize, RemainingVariableStorageSize, MaximumVariableSize);
}

} // namespace

// The unsupported services are assigned as well, so that calling one yields a status and not a
// jump through an unset pointer. Only these function members are written, and `services` must not
// be null.
void FillRuntimeServices(EFI_RUNTIME_SERVICES* services) {
    services->GetTime = GetTimeService;
    services->SetTime = SetTimeService;
    services->GetWakeupTime = GetWakeupTimeService;
    services->SetWakeupTime = SetWakeupTimeService;
    services->SetVirtualAddressMap = SetVirtualAddressMapService;
    services->ConvertPointer = ConvertPointerService;
    services->GetVariable = GetVariableService;
    services->GetNextVariableName = GetNextVariableNameService;
    services->SetVariable = SetVariableService;
    services->GetNextHighMonotonicCount = GetNextHighMonotonicCountService;
    services->ResetSystem = ResetSystemService;
    services->UpdateCapsule = UpdateCapsuleService;
    services->QueryCapsuleCapabilities = QueryCapsuleCapabilitiesService;
    services->QueryVariableInfo = QueryVariableInfoService;
}

} // namespace host
