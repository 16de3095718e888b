// The protocol-handler members of the boot-services table: thin EFIAPI entries into the handle
// database of the current firmware, and the reading of the variadic interface lists.
#include "platform/host/ConfigurationTables.h"
#include "platform/host/Firmware.h"
#include "platform/host/ProtocolDatabase.h"

namespace host {

namespace {

// Looked up anew on each call, so a table filled once serves whichever firmware is current when a
// service is called. No entry below may keep the reference between calls.
ProtocolDatabase& Database() {
    return Firmware::Current().protocols();
}

// The (GUID, interface) pairs up to the null GUID that ends them; false when the list runs past
// MAX_INTERFACE_PAIRS, which is a caller that forgot its terminator.
bool ReadInterfacePairs(EFI_VA_LIST& arguments, std::vector<InterfacePair>* pairs) {
    for (;;) {
        // Read in a statement of its own, because two EFI_VA_ARG calls within one argument list
        // could run in either order and swap GUID and interface. No interface is read after the
        // null GUID, as none need follow it.
        auto* protocol = EFI_VA_ARG(arguments, const EFI_GUID*);
        if (protocol == nullptr) {
            return true;
        }
        // Tested after the terminator, so a list of exactly MAX_INTERFACE_PAIRS pairs still
        // succeeds. One more GUID fails here before its interface is read.
        if (pairs->size() == MAX_INTERFACE_PAIRS) {
            return false;
        }
        pairs->emplace_back(protocol, EFI_VA_ARG(arguments, VOID*));
    }
}

// The entries are free functions because the table holds plain EFIAPI pointers, which cannot carry
// an object. Each signature has to match its member of EFI_BOOT_SERVICES.
EFI_STATUS EFIAPI InstallProtocolInterfaceService(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                  EFI_INTERFACE_TYPE type, VOID* interface) {
    return Database().installProtocolInterface(handle, protocol, type, interface);
}

EFI_STATUS EFIAPI UninstallProtocolInterfaceService(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                    VOID* interface) {
    return Database().uninstallProtocolInterface(handle, protocol, interface);
}

EFI_STATUS EFIAPI ReinstallProtocolInterfaceService(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                    VOID* oldInterface, VOID* newInterface) {
    return Database().reinstallProtocolInterface(handle, protocol, oldInterface, newInterface);
}

// The whole list is gathered before the database is touched, so an overlong one is refused with
// nothing installed. `handle` is a pointer here because an install may create a handle and hand it
// back.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfacesService(EFI_HANDLE* handle, ...) {
    std::vector<InterfacePair> pairs;
    EFI_VA_LIST arguments;
    EFI_VA_START(arguments, handle);
    bool complete = ReadInterfacePairs(arguments, &pairs);
    // Comes before the result is examined, so that both ways out of the function have ended the
    // list.
    EFI_VA_END(arguments);
    if (!complete) {
        return EFI_INVALID_PARAMETER;
    }
    return Database().installMultipleProtocolInterfaces(handle, pairs);
}

// Reads its list as the install does, so the limit is the same and an overlong list removes
// nothing. The handle is passed by value, since it must exist already.
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfacesService(EFI_HANDLE handle, ...) {
    std::vector<InterfacePair> pairs;
    EFI_VA_LIST arguments;
    EFI_VA_START(arguments, handle);
    bool complete = ReadInterfacePairs(arguments, &pairs);
    EFI_VA_END(arguments);
    if (!complete) {
        return EFI_INVALID_PARAMETER;
    }
    return Database().uninstallMultipleProtocolInterfaces(handle, pairs);
}

// Ends in openProtocol with a null agent and controller, so these calls are recorded too: repeated
// ones for the same interface raise the OpenCount of a single entry.
EFI_STATUS EFIAPI HandleProtocolService(EFI_HANDLE handle, const EFI_GUID* protocol,
                                        VOID** interface) {
    return Database().handleProtocol(handle, protocol, interface);
}

EFI_STATUS EFIAPI OpenProtocolService(EFI_HANDLE handle, const EFI_GUID* protocol, VOID** interface,
                                      EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes) {
    return Database().openProtocol(handle, protocol, interface, agent, controller, attributes);
}

EFI_STATUS EFIAPI CloseProtocolService(EFI_HANDLE handle, const EFI_GUID* protocol,
                                       EFI_HANDLE agent, EFI_HANDLE controller) {
    return Database().closeProtocol(handle, protocol, agent, controller);
}

// On success the caller owns the array and frees it to the pool, even when the count is 0.
EFI_STATUS EFIAPI OpenProtocolInformationService(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                 EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries,
                                                 UINTN* count) {
    return Database().openProtocolInformation(handle, protocol, entries, count);
}

// Only the array of pointers passes to the caller; the GUIDs it points at stay with the database.
EFI_STATUS EFIAPI ProtocolsPerHandleService(EFI_HANDLE handle, EFI_GUID*** protocols,
                                            UINTN* count) {
    return Database().protocolsPerHandle(handle, protocols, count);
}

// The key returned in `registration` is what a caller later passes as `searchKey` to the two
// handle searches with ByRegisterNotify, or as `registration` to LocateProtocol. All three take
// from the same pending list, so a handle taken through one is not reported by the others.
EFI_STATUS EFIAPI RegisterProtocolNotifyService(const EFI_GUID* protocol, EFI_EVENT event,
                                                VOID** registration) {
    return Database().registerProtocolNotify(protocol, event, registration);
}

// `bufferSize` counts bytes. With three handles of 8 bytes and room for one, the call returns
// EFI_BUFFER_TOO_SMALL and sets the size to 24; the caller then repeats it with a larger buffer. A
// size of 0 with a null buffer is a valid way to ask.
EFI_STATUS EFIAPI LocateHandleService(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                                      VOID* searchKey, UINTN* bufferSize, EFI_HANDLE* buffer) {
    return Database().locateHandle(searchType, protocol, searchKey, bufferSize, buffer);
}

// Here `count` is a number of handles, not bytes, and the buffer is allocated for the caller, who
// frees it. On failure the count is 0 and the buffer null.
EFI_STATUS EFIAPI LocateHandleBufferService(EFI_LOCATE_SEARCH_TYPE searchType,
                                            const EFI_GUID* protocol, VOID* searchKey, UINTN* count,
                                            EFI_HANDLE** buffer) {
    return Database().locateHandleBuffer(searchType, protocol, searchKey, count, buffer);
}

// With a null registration it returns the interface of the first handle that carries the protocol
// and uses nothing up. With a key it takes the next pending handle, so repeated calls move on
// until EFI_NOT_FOUND.
EFI_STATUS EFIAPI LocateProtocolService(const EFI_GUID* protocol, VOID* registration,
                                        VOID** interface) {
    return Database().locateProtocol(protocol, registration, interface);
}

// On success `*devicePath` is moved past the matched prefix and points at the rest of the caller's
// own path. On failure neither it nor `*device` is changed.
EFI_STATUS EFIAPI LocateDevicePathService(const EFI_GUID* protocol,
                                          EFI_DEVICE_PATH_PROTOCOL** devicePath,
                                          EFI_HANDLE* device) {
    return Database().locateDevicePath(protocol, devicePath, device);
}

// The one entry here that goes to the configuration tables and not to the handle database.
EFI_STATUS EFIAPI InstallConfigurationTableService(const EFI_GUID* guid, VOID* table) {
    return Firmware::Current().configurationTables().install(guid, table);
}

// No driver-binding protocols exist on this machine, so connecting finds no driver and
// disconnecting has nothing to stop.
EFI_STATUS EFIAPI ConnectControllerService(EFI_HANDLE controller, EFI_HANDLE* driverImages,
                                           EFI_DEVICE_PATH_PROTOCOL* remainingPath,
                                           BOOLEAN recursive) {
    // The driver list, the remaining path and the recursive flag have no influence on the answer;
    // only the handle is checked.
    return Database().isHandle(controller) ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI DisconnectControllerService(EFI_HANDLE controller, EFI_HANDLE driverImage,
                                              EFI_HANDLE child) {
    // A valid handle succeeds whatever driver or child is named, as nothing was ever connected to
    // it.
    return Database().isHandle(controller) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

} // namespace

// Sets only the members named here and leaves the rest of the table as it was. Since the entries
// find their firmware when called, the table can be filled before one is current. `services` must
// not be null.
void InstallProtocolServices(EFI_BOOT_SERVICES* services) {
    services->InstallProtocolInterface = InstallProtocolInterfaceService;
    services->UninstallProtocolInterface = UninstallProtocolInterfaceService;
    services->ReinstallProtocolInterface = ReinstallProtocolInterfaceService;
    services->InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfacesService;
    services->UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfacesService;
    services->HandleProtocol = HandleProtocolService;
    services->OpenProtocol = OpenProtocolService;
    services->CloseProtocol = CloseProtocolService;
    services->OpenProtocolInformation = OpenProtocolInformationService;
    services->ProtocolsPerHandle = ProtocolsPerHandleService;
    services->RegisterProtocolNotify = RegisterProtocolNotifyService;
    services->LocateHandle = LocateHandleService;
    services->LocateHandleBuffer = LocateHandleBufferService;
    services->LocateProtocol = LocateProtocolService;
    services->LocateDevicePath = LocateDevicePathService;
    services->InstallConfigurationTable = InstallConfigurationTableService;
    services->ConnectController = ConnectControllerService;
    services->DisconnectController = DisconnectControllerService;
}

} // namespace host
