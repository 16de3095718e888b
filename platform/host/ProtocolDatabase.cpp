#include "platform/host/ProtocolDatabase.h"

#include <algorithm>

namespace host {

namespace {

// Handle values are not addresses: they start far outside the canonical address range, so code
// that dereferences a handle faults at once instead of reading something.
constexpr uintptr_t HANDLE_BASE = 0x48414E4400000000ull;
constexpr uintptr_t HANDLE_STRIDE = 0x10;

uintptr_t HandleKey(EFI_HANDLE handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

ProtocolDatabase::ProtocolDatabase(Pool& pool, EFI_BOOT_SERVICES* services)
    : pool_(pool), services_(services) {}

bool ProtocolDatabase::isHandle(EFI_HANDLE handle) const {
    return handles_.count(HandleKey(handle)) != 0;
}

// The result points into the map and stays valid until that handle is erased, whatever happens to
// other handles.
ProtocolDatabase::HandleRecord* ProtocolDatabase::findHandle(EFI_HANDLE handle) {
    auto entry = handles_.find(HandleKey(handle));
    return entry == handles_.end() ? nullptr : &entry->second;
}

// Null covers both an unknown handle and a known one without the protocol; callers that must tell
// them apart test isHandle() first.
ProtocolDatabase::Interface* ProtocolDatabase::findInterface(EFI_HANDLE handle,
                                                             const EFI_GUID& protocol) {
    HandleRecord* record = findHandle(handle);
    if (record == nullptr) {
        return nullptr;
    }
    for (Interface& interface : *record) {
        if (GuidEquals(interface.protocol, protocol)) {
            return &interface;
        }
    }
    return nullptr;
}

ProtocolDatabase::Registration* ProtocolDatabase::findRegistration(VOID* key) {
    for (Registration& registration : registrations_) {
        if (registration.key == key) {
            return &registration;
        }
    }
    return nullptr;
}

EFI_HANDLE ProtocolDatabase::newHandle() {
    // The number only grows, so the first handle is HANDLE_BASE + 0x10, the second HANDLE_BASE +
    // 0x20, and a stale handle never matches a newer one.
    uintptr_t key = HANDLE_BASE + nextHandleNumber_++ * HANDLE_STRIDE;
    // Indexing the map creates the empty record. The caller has to install something at once,
    // since removeInterface() is what cleans up records that become empty.
    handles_[key];
    return reinterpret_cast<EFI_HANDLE>(key);
}

void ProtocolDatabase::addInterface(EFI_HANDLE handle, const EFI_GUID& protocol, VOID* interface) {
    // The handle must already be known, because indexing the map would quietly create a record for
    // a value that is not. The new interface starts with no opens.
    handles_[HandleKey(handle)].push_back({protocol, interface, nextSerial_++, {}});
}

void ProtocolDatabase::removeInterface(EFI_HANDLE handle, const EFI_GUID& protocol) {
    // The callers have already found the protocol on this handle, so the record exists and exactly
    // one entry goes.
    HandleRecord* record = findHandle(handle);
    record->remove_if([&](const Interface& entry) { return GuidEquals(entry.protocol, protocol); });
    forgetPending(handle, protocol);
    // A handle lives only while something is installed on it.
    if (record->empty()) {
        handles_.erase(HandleKey(handle));
    }
}

// Registrations hear of every arrival; the event is signalled through the boot services so that
// its notification runs at the priority it was created with.
void ProtocolDatabase::notifyArrival(EFI_HANDLE handle, const EFI_GUID& protocol) {
    if (arrivalObserver_) {
        const Interface* entry = findInterface(handle, protocol);
        arrivalObserver_(handle, protocol, entry == nullptr ? nullptr : entry->interface);
    }
    for (Registration& registration : registrations_) {
        if (!GuidEquals(registration.protocol, protocol)) {
            continue;
        }
        auto& pending = registration.pending;
        if (std::find(pending.begin(), pending.end(), handle) == pending.end()) {
            pending.push_back(handle);
        }
        services_->SignalEvent(registration.event);
    }
}

// A protocol that went away before a registration reported it is not reported at all.
void ProtocolDatabase::forgetPending(EFI_HANDLE handle, const EFI_GUID& protocol) {
    for (Registration& registration : registrations_) {
        if (GuidEquals(registration.protocol, protocol)) {
            std::erase(registration.pending, handle);
        }
    }
}

EFI_STATUS ProtocolDatabase::installProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                      EFI_INTERFACE_TYPE type, VOID* interface) {
    if (handle == nullptr || protocol == nullptr || type != EFI_NATIVE_INTERFACE) {
        return EFI_INVALID_PARAMETER;
    }
    if (*handle != nullptr && !isHandle(*handle)) {
        return EFI_INVALID_PARAMETER;
    }
    // A handle carries a protocol at most once, which is what lets findInterface() stop at the
    // first match.
    if (*handle != nullptr && findInterface(*handle, *protocol) != nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (*handle == nullptr) {
        *handle = newHandle();
    }
    addInterface(*handle, *protocol, interface);
    notifyArrival(*handle, *protocol);
    return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::uninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                        VOID* interface) {
    if (protocol == nullptr || !isHandle(handle)) {
        return EFI_INVALID_PARAMETER;
    }
    Interface* entry = findInterface(handle, *protocol);
    // The interface pointer must match too, so a caller holding an outdated one cannot remove what
    // replaced it.
    if (entry == nullptr || entry->interface != interface) {
        return EFI_NOT_FOUND;
    }
    removeInterface(handle, *protocol);
    return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::reinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                        VOID* oldInterface, VOID* newInterface) {
    if (protocol == nullptr || !isHandle(handle)) {
        return EFI_INVALID_PARAMETER;
    }
    Interface* entry = findInterface(handle, *protocol);
    if (entry == nullptr || entry->interface != oldInterface) {
        return EFI_NOT_FOUND;
    }
    // Those who had the old interface open have let it go with the reinstall.
    entry->interface = newInterface;
    // The new serial counts the reinstall as a fresh arrival: an interface with serial 3 that is
    // reinstalled when the counter stands at 8 gets 8 and now sorts after those numbered 4 to 7.
    entry->serial = nextSerial_++;
    entry->opens.clear();
    notifyArrival(handle, *protocol);
    return EFI_SUCCESS;
}

// Everything a multiple install could refuse is checked before anything changes, so that a
// refusal leaves the database as it was and no registration hears of a passing interface.
EFI_STATUS ProtocolDatabase::checkInstallPairs(EFI_HANDLE handle,
                                               const std::vector<InterfacePair>& pairs) {
    for (size_t i = 0; i < pairs.size(); i++) {
        if (pairs[i].first == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        const EFI_GUID& protocol = *pairs[i].first;
        // Nothing is installed yet, so the lookup on the handle cannot see a GUID that appears
        // twice in the list; each pair is compared with those before it.
        for (size_t j = 0; j < i; j++) {
            if (GuidEquals(*pairs[j].first, protocol)) {
                return EFI_INVALID_PARAMETER;
            }
        }
        if (handle != nullptr && findInterface(handle, protocol) != nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        // A device path identifies one device, so the same path must not appear on a second
        // handle.
        if (GuidEquals(protocol, EFI_DEVICE_PATH_PROTOCOL_GUID) &&
            devicePathInstalled(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(pairs[i].second))) {
            return EFI_ALREADY_STARTED;
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS
ProtocolDatabase::installMultipleProtocolInterfaces(EFI_HANDLE* handle,
                                                    const std::vector<InterfacePair>& pairs) {
    if (handle == nullptr || (*handle != nullptr && !isHandle(*handle))) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS status = checkInstallPairs(*handle, pairs);
    // An empty list succeeds without making a handle, which would otherwise be left with nothing
    // installed on it.
    if (EFI_ERROR(status) || pairs.empty()) {
        return status;
    }
    if (*handle == nullptr) {
        *handle = newHandle();
    }
    for (const InterfacePair& pair : pairs) {
        addInterface(*handle, *pair.first, pair.second);
    }
    // Only now, with every interface in place, do the notifications hear of them.
    for (const InterfacePair& pair : pairs) {
        notifyArrival(*handle, *pair.first);
    }
    return EFI_SUCCESS;
}

// Passing this check means every later removal finds its entry, so the removal loop needs no way
// to undo half its work.
EFI_STATUS ProtocolDatabase::checkUninstallPairs(EFI_HANDLE handle,
                                                 const std::vector<InterfacePair>& pairs) {
    for (size_t i = 0; i < pairs.size(); i++) {
        const Interface* entry = findInterface(handle, *pairs[i].first);
        if (entry == nullptr || entry->interface != pairs[i].second) {
            return EFI_INVALID_PARAMETER;
        }
        // A GUID listed twice would pass the lookup both times, but its second removal would find
        // the entry gone, and perhaps the handle with it.
        for (size_t j = 0; j < i; j++) {
            if (GuidEquals(*pairs[j].first, *pairs[i].first)) {
                return EFI_INVALID_PARAMETER;
            }
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS
ProtocolDatabase::uninstallMultipleProtocolInterfaces(EFI_HANDLE handle,
                                                      const std::vector<InterfacePair>& pairs) {
    if (!isHandle(handle)) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS status = checkUninstallPairs(handle, pairs);
    if (EFI_ERROR(status)) {
        return status;
    }
    // The handle disappears during this loop if the pairs cover all it carries: with two protocols
    // and both listed, it outlives the first removal and is erased by the second.
    for (const InterfacePair& pair : pairs) {
        removeInterface(handle, *pair.first);
    }
    return EFI_SUCCESS;
}

} // namespace host
