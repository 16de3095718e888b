// The handle database of the host firmware: handles, the protocol interfaces installed on them,
// who opened them, and the registrations that are told when a protocol arrives. The members
// follow the UEFI boot services of the same names (UEFI 2.x, section 7.3) with their results.
#pragma once

#include "efi/BootServices.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <utility>
#include <vector>

namespace host {

class Pool;

using InterfacePair = std::pair<const EFI_GUID*, VOID*>;

// A caller that forgets the null GUID that ends a variadic list would make us read its stack for
// ever; a list longer than this is taken as such a mistake.
constexpr size_t MAX_INTERFACE_PAIRS = 64;

class ProtocolDatabase {
public:
    // Buffers handed to the caller come from `pool`. Registered events are signalled through
    // `services->SignalEvent`, read at each signal, so the table may be filled later.
    ProtocolDatabase(Pool& pool, EFI_BOOT_SERVICES* services);
    ProtocolDatabase(const ProtocolDatabase&) = delete;
    ProtocolDatabase& operator=(const ProtocolDatabase&) = delete;

    EFI_STATUS installProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                        EFI_INTERFACE_TYPE type, VOID* interface);
    EFI_STATUS uninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                          VOID* interface);
    EFI_STATUS reinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                          VOID* oldInterface, VOID* newInterface);
    // All or nothing: either every pair is installed (removed) or the database is unchanged.
    EFI_STATUS installMultipleProtocolInterfaces(EFI_HANDLE* handle,
                                                 const std::vector<InterfacePair>& pairs);
    EFI_STATUS uninstallMultipleProtocolInterfaces(EFI_HANDLE handle,
                                                   const std::vector<InterfacePair>& pairs);

    EFI_STATUS handleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, VOID** interface);
    EFI_STATUS openProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, VOID** interface,
                            EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes);
    EFI_STATUS closeProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent,
                             EFI_HANDLE controller);
    EFI_STATUS openProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                       EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, UINTN* count);
    EFI_STATUS protocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocols, UINTN* count);

    EFI_STATUS registerProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event,
                                      VOID** registration);
    // Drops the registrations that signal `event`; closing an event calls this.
    void unregisterNotifiesFor(EFI_EVENT event);

    EFI_STATUS locateHandle(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                            VOID* searchKey, UINTN* bufferSize, EFI_HANDLE* buffer);
    EFI_STATUS locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                                  VOID* searchKey, UINTN* count, EFI_HANDLE** buffer);
    EFI_STATUS locateProtocol(const EFI_GUID* protocol, VOID* registration, VOID** interface);
    EFI_STATUS locateDevicePath(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath,
                                EFI_HANDLE* device);

    // Told of every interface installed or reinstalled, once it is in place and before the
    // registrations for its protocol are signalled; a host logs what the program announces.
    using ArrivalObserver =
        std::function<void(EFI_HANDLE handle, const EFI_GUID& protocol, VOID* interface)>;
    void setArrivalObserver(ArrivalObserver observer) { arrivalObserver_ = std::move(observer); }

    bool isHandle(EFI_HANDLE handle) const;
    size_t handleCount() const { return handles_.size(); }

private:
    struct Interface {
        EFI_GUID protocol;
        VOID* interface;
        // Install order across the database: ByProtocol searches answer in it.
        uint64_t serial;
        std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> opens;
    };
    // A list, so that the GUIDs handed out by ProtocolsPerHandle stay where they are.
    using HandleRecord = std::list<Interface>;

    struct Registration {
        VOID* key;
        EFI_GUID protocol;
        EFI_EVENT event;
        // Handles not yet reported, oldest first: those that had the protocol when the registration
        // was made, then those that got it since.
        std::deque<EFI_HANDLE> pending;
    };

    HandleRecord* findHandle(EFI_HANDLE handle);
    Interface* findInterface(EFI_HANDLE handle, const EFI_GUID& protocol);
    Registration* findRegistration(VOID* key);
    EFI_HANDLE newHandle();
    void addInterface(EFI_HANDLE handle, const EFI_GUID& protocol, VOID* interface);
    void removeInterface(EFI_HANDLE handle, const EFI_GUID& protocol);
    void notifyArrival(EFI_HANDLE handle, const EFI_GUID& protocol);
    void forgetPending(EFI_HANDLE handle, const EFI_GUID& protocol);
    EFI_STATUS checkInstallPairs(EFI_HANDLE handle, const std::vector<InterfacePair>& pairs);
    EFI_STATUS checkUninstallPairs(EFI_HANDLE handle, const std::vector<InterfacePair>& pairs);
    EFI_STATUS checkOpenArguments(EFI_HANDLE handle, EFI_HANDLE agent, EFI_HANDLE controller,
                                  UINT32 attributes);
    void recordOpen(Interface& entry, EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes);
    // Pool memory for the arrays handed to callers; null when the pool refuses.
    VOID* allocate(size_t bytes);
    // True when a handle carries exactly this device path.
    bool devicePathInstalled(EFI_DEVICE_PATH_PROTOCOL* path);

    // The handles a search finds; a ByRegisterNotify search peeks at the next pending handle and
    // `registration` is set so the caller takes it once it has been handed out.
    EFI_STATUS search(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol, VOID* searchKey,
                      std::vector<EFI_HANDLE>* found, Registration** registration);
    std::vector<EFI_HANDLE> handlesWith(const EFI_GUID& protocol) const;

    Pool& pool_;
    EFI_BOOT_SERVICES* services_;
    // Keyed by handle value; values only grow, so the map is in creation order and a handle
    // that went away is never reused.
    std::map<uintptr_t, HandleRecord> handles_;
    std::list<Registration> registrations_;
    uint64_t nextHandleNumber_ = 1;
    uint64_t nextSerial_ = 1;
    uint64_t nextRegistrationNumber_ = 1;
    ArrivalObserver arrivalObserver_;
};

// Fills the protocol-handler members of a boot-services table (install, uninstall, open, locate,
// notify, configuration tables, connect). They serve the database of the current Firmware.
void InstallProtocolServices(EFI_BOOT_SERVICES* services);

} // namespace host
