// Finding handles and interfaces: searches of every kind, the registrations that hand out each
// new handle once, and the device-path search that picks the longest installed prefix.
#include "platform/host/DevicePathMatch.h"
#include "platform/host/ProtocolDatabase.h"

#include <algorithm>

namespace host {

namespace {

// Registration keys are opaque values like handles, never reused, so a key whose registration
// went with its event cannot name a newer one.
constexpr uintptr_t REGISTRATION_BASE = 0x5245474900000000ull;

} // namespace

EFI_STATUS ProtocolDatabase::registerProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event,
                                                    VOID** registration) {
    if (protocol == nullptr || event == nullptr || registration == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* key = reinterpret_cast<VOID*>(REGISTRATION_BASE + nextRegistrationNumber_++ * 0x10);
    // As the firmware the driver runs on does, a new registration starts at the head of the
    // protocol's list: handles that already carry it are handed out first. Drivers rely on this
    // when they signal their notify event once to pick up what was installed before they loaded.
    const std::vector<EFI_HANDLE> existing = handlesWith(*protocol);
    registrations_.push_back({key, *protocol, event, {existing.begin(), existing.end()}});
    *registration = key;
    return EFI_SUCCESS;
}

void ProtocolDatabase::unregisterNotifiesFor(EFI_EVENT event) {
    registrations_.remove_if([event](const Registration& entry) { return entry.event == event; });
}

std::vector<EFI_HANDLE> ProtocolDatabase::handlesWith(const EFI_GUID& protocol) const {
    std::vector<std::pair<uint64_t, EFI_HANDLE>> bySerial;
    for (const auto& [key, record] : handles_) {
        for (const Interface& entry : record) {
            if (GuidEquals(entry.protocol, protocol)) {
                bySerial.emplace_back(entry.serial, reinterpret_cast<EFI_HANDLE>(key));
            }
        }
    }
    std::sort(bySerial.begin(), bySerial.end());
    std::vector<EFI_HANDLE> found;
    for (const auto& [serial, handle] : bySerial) {
        found.push_back(handle);
    }
    return found;
}

EFI_STATUS ProtocolDatabase::search(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                                    VOID* searchKey, std::vector<EFI_HANDLE>* found,
                                    Registration** registration) {
    *registration = nullptr;
    if (searchType == AllHandles) {
        for (const auto& [key, record] : handles_) {
            found->push_back(reinterpret_cast<EFI_HANDLE>(key));
        }
    } else if (searchType == ByProtocol) {
        if (protocol == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        *found = handlesWith(*protocol);
    } else if (searchType == ByRegisterNotify) {
        Registration* entry = findRegistration(searchKey);
        if (entry == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        // One handle per call: the next one the registration has not reported yet.
        if (!entry->pending.empty()) {
            found->push_back(entry->pending.front());
            *registration = entry;
        }
    } else {
        return EFI_INVALID_PARAMETER;
    }
    return found->empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::locateHandle(EFI_LOCATE_SEARCH_TYPE searchType,
                                          const EFI_GUID* protocol, VOID* searchKey,
                                          UINTN* bufferSize, EFI_HANDLE* buffer) {
    if (bufferSize == nullptr || (*bufferSize != 0 && buffer == nullptr)) {
        return EFI_INVALID_PARAMETER;
    }
    std::vector<EFI_HANDLE> found;
    Registration* registration = nullptr;
    EFI_STATUS status = search(searchType, protocol, searchKey, &found, &registration);
    if (status == EFI_NOT_FOUND) {
        *bufferSize = 0;
    }
    if (EFI_ERROR(status)) {
        return status;
    }
    size_t needed = found.size() * sizeof(EFI_HANDLE);
    if (needed > *bufferSize) {
        // The handle stays pending until a call with room enough takes it.
        *bufferSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    std::copy(found.begin(), found.end(), buffer);
    *bufferSize = needed;
    if (registration != nullptr) {
        registration->pending.pop_front();
    }
    return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType,
                                                const EFI_GUID* protocol, VOID* searchKey,
                                                UINTN* count, EFI_HANDLE** buffer) {
    if (count == nullptr || buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *count = 0;
    *buffer = nullptr;
    std::vector<EFI_HANDLE> found;
    Registration* registration = nullptr;
    EFI_STATUS status = search(searchType, protocol, searchKey, &found, &registration);
    if (EFI_ERROR(status)) {
        return status;
    }
    auto* handles = static_cast<EFI_HANDLE*>(allocate(found.size() * sizeof(EFI_HANDLE)));
    if (handles == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    std::copy(found.begin(), found.end(), handles);
    *count = found.size();
    *buffer = handles;
    if (registration != nullptr) {
        registration->pending.pop_front();
    }
    return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::locateProtocol(const EFI_GUID* protocol, VOID* registration,
                                            VOID** interface) {
    if (protocol == nullptr || interface == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *interface = nullptr;
    if (registration == nullptr) {
        std::vector<EFI_HANDLE> found = handlesWith(*protocol);
        if (found.empty()) {
            return EFI_NOT_FOUND;
        }
        *interface = findInterface(found.front(), *protocol)->interface;
        return EFI_SUCCESS;
    }
    Registration* entry = findRegistration(registration);
    if (entry == nullptr || entry->pending.empty()) {
        return EFI_NOT_FOUND;
    }
    Interface* found = findInterface(entry->pending.front(), *protocol);
    if (found == nullptr) {
        return EFI_NOT_FOUND;
    }
    entry->pending.pop_front();
    *interface = found->interface;
    return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::locateDevicePath(const EFI_GUID* protocol,
                                              EFI_DEVICE_PATH_PROTOCOL** devicePath,
                                              EFI_HANDLE* device) {
    if (protocol == nullptr || devicePath == nullptr || *devicePath == nullptr ||
        device == nullptr || !DevicePathInstanceSize(*devicePath)) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_HANDLE best = nullptr;
    size_t bestSize = 0;
    for (EFI_HANDLE handle : handlesWith(*protocol)) {
        Interface* path = findInterface(handle, EFI_DEVICE_PATH_PROTOCOL_GUID);
        if (path == nullptr || path->interface == nullptr) {
            continue;
        }
        auto installed = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path->interface);
        std::optional<size_t> matched = MatchDevicePathPrefix(installed, *devicePath);
        // Strictly longer, so among equal paths the first to get the protocol wins.
        if (matched && (best == nullptr || *matched > bestSize)) {
            best = handle;
            bestSize = *matched;
        }
    }
    if (best == nullptr) {
        return EFI_NOT_FOUND;
    }
    *device = best;
    *devicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(
        reinterpret_cast<uint8_t*>(*devicePath) + bestSize);
    return EFI_SUCCESS;
}

bool ProtocolDatabase::devicePathInstalled(EFI_DEVICE_PATH_PROTOCOL* path) {
    std::optional<size_t> size = path == nullptr ? std::nullopt : DevicePathInstanceSize(path);
    if (!size) {
        return false;
    }
    for (EFI_HANDLE handle : handlesWith(EFI_DEVICE_PATH_PROTOCOL_GUID)) {
        auto installed = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
            findInterface(handle, EFI_DEVICE_PATH_PROTOCOL_GUID)->interface);
        // The match covers the installed path; covering all of `path` too makes them equal.
        if (installed != nullptr && MatchDevicePathPrefix(installed, path) == size) {
            return true;
        }
    }
    return false;
}

} // namespace host
