// Opening protocols and asking who opened them. Every open except a test is recorded by agent,
// controller and attributes, so OpenProtocolInformation shows what real firmware would; the
// exclusive and by-driver rules are not enforced, since no drivers bind on this machine.
#include "platform/host/Pool.h"
#include "platform/host/ProtocolDatabase.h"

namespace host {

namespace {

// The whole value is compared, not its bits, so of the combinations only by-driver with exclusive
// passes. With the UEFI values, 0x30 (0x10 | 0x20) is accepted, while 0x03 and 0 are refused.
bool IsKnownAttribute(UINT32 attributes) {
    switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
        return true;
    default:
        return false;
    }
}

// The opens on behalf of a driver name the driver (agent) and, but for an exclusive open, the
// controller it manages.
bool NeedsAgent(UINT32 attributes) {
    // Rests on the numeric order of the UEFI attributes: 1, 2 and 4 are the opens without an
    // agent, and 8, 0x10, 0x20 and 0x30 need one. An unknown value such as 0x40 would also pass,
    // so IsKnownAttribute has to run first.
    return attributes >= EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;
}

bool NeedsController(UINT32 attributes) {
    return NeedsAgent(attributes) && attributes != EFI_OPEN_PROTOCOL_EXCLUSIVE;
}

} // namespace

// Turns a failed pool allocation into null, which callers answer with EFI_OUT_OF_RESOURCES. The
// buffers go out to the callers of the services, who own them from then on, so they come from the
// pool and not from the C++ heap.
VOID* ProtocolDatabase::allocate(size_t bytes) {
    VOID* buffer = nullptr;
    if (EFI_ERROR(pool_.allocatePool(EfiBootServicesData, bytes, &buffer))) {
        return nullptr;
    }
    return buffer;
}

EFI_STATUS ProtocolDatabase::handleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                            VOID** interface) {
    // The firmware itself is the agent of these opens; it has no handle of its own here.
    return openProtocol(handle, protocol, interface, nullptr, nullptr,
                        EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS ProtocolDatabase::checkOpenArguments(EFI_HANDLE handle, EFI_HANDLE agent,
                                                EFI_HANDLE controller, UINT32 attributes) {
    // The attribute check comes first because NeedsAgent and NeedsController give meaningful
    // answers for known values only.
    if (!isHandle(handle) || !IsKnownAttribute(attributes)) {
        return EFI_INVALID_PARAMETER;
    }
    if (NeedsAgent(attributes) && !isHandle(agent)) {
        return EFI_INVALID_PARAMETER;
    }
    if (NeedsController(attributes) && !isHandle(controller)) {
        return EFI_INVALID_PARAMETER;
    }
    // A child controller is a different handle from the parent whose protocol it uses, so a handle
    // cannot be opened on behalf of itself.
    if (attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER && controller == handle) {
        return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::openProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                          VOID** interface, EFI_HANDLE agent, EFI_HANDLE controller,
                                          UINT32 attributes) {
    // A test open asks only whether the protocol is there, so it may pass a null `interface`, and
    // one that is passed is left untouched.
    bool test = attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
    if (protocol == nullptr || (interface == nullptr && !test)) {
        return EFI_INVALID_PARAMETER;
    }
    if (!test) {
        *interface = nullptr;
    }
    // Runs after the output is cleared, so a refused open leaves null in `*interface`. It also
    // runs before the lookup, so a bad handle gives EFI_INVALID_PARAMETER and EFI_UNSUPPORTED is
    // kept for a valid handle without the protocol.
    EFI_STATUS status = checkOpenArguments(handle, agent, controller, attributes);
    if (EFI_ERROR(status)) {
        return status;
    }
    Interface* entry = findInterface(handle, *protocol);
    if (entry == nullptr) {
        return EFI_UNSUPPORTED;
    }
    if (test) {
        return EFI_SUCCESS;
    }
    *interface = entry->interface;
    recordOpen(*entry, agent, controller, attributes);
    return EFI_SUCCESS;
}

void ProtocolDatabase::recordOpen(Interface& entry, EFI_HANDLE agent, EFI_HANDLE controller,
                                  UINT32 attributes) {
    // Agent, controller and attributes together are the key. Opening twice with the same three
    // gives one entry with OpenCount 2; changing only the attributes adds a second entry with a
    // count of 1.
    for (EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& open : entry.opens) {
        if (open.AgentHandle == agent && open.ControllerHandle == controller &&
            open.Attributes == attributes) {
            open.OpenCount++;
            return;
        }
    }
    entry.opens.push_back({agent, controller, attributes, 1});
}

EFI_STATUS ProtocolDatabase::closeProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                           EFI_HANDLE agent, EFI_HANDLE controller) {
    if (protocol == nullptr || !isHandle(handle) || !isHandle(agent)) {
        return EFI_INVALID_PARAMETER;
    }
    if (controller != nullptr && !isHandle(controller)) {
        return EFI_INVALID_PARAMETER;
    }
    Interface* entry = findInterface(handle, *protocol);
    if (entry == nullptr) {
        return EFI_NOT_FOUND;
    }
    // Attributes and OpenCount play no part in the match. One close therefore drops every entry of
    // this agent and controller, even one that was opened three times.
    size_t removed = std::erase_if(entry->opens, [&](const auto& open) {
        return open.AgentHandle == agent && open.ControllerHandle == controller;
    });
    return removed == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// The array always holds room for one entry, so the caller frees it whatever the count.
EFI_STATUS ProtocolDatabase::openProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries,
                                                     UINTN* count) {
    if (protocol == nullptr || entries == nullptr || count == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    Interface* entry = findInterface(handle, *protocol);
    if (entry == nullptr) {
        return EFI_NOT_FOUND;
    }
    // With no opens the array has one unfilled slot and the count is 0, so a caller must go by the
    // count and not read the first entry.
    size_t slots = entry->opens.empty() ? 1 : entry->opens.size();
    auto* buffer = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY*>(
        allocate(slots * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
    if (buffer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    // The entries are copied, so opens and closes made later do not change what the caller holds.
    std::copy(entry->opens.begin(), entry->opens.end(), buffer);
    *entries = buffer;
    *count = entry->opens.size();
    return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::protocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocols,
                                                UINTN* count) {
    // The lookup doubles as the check of the handle: an unknown one has no record and is reported
    // as an invalid parameter.
    HandleRecord* record = findHandle(handle);
    if (record == nullptr || protocols == nullptr || count == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* buffer = static_cast<EFI_GUID**>(allocate(record->size() * sizeof(EFI_GUID*)));
    if (buffer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    size_t index = 0;
    for (Interface& entry : *record) {
        // These point into the database's own record, not at copies. The caller frees the array
        // alone and must not use a GUID pointer once its interface has been uninstalled.
        buffer[index++] = &entry.protocol;
    }
    *protocols = buffer;
    *count = record->size();
    return EFI_SUCCESS;
}

} // namespace host
