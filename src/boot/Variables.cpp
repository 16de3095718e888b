/*
 * Reads and writes variables, asking another driver's form callback before the firmware's runtime
 * services. ReadVariable and WriteVariable work by name and GUID; they obey the skip flags and
 * keep the private attribute bits away from whoever serves the call. The table routines look up a
 * numbered record, copy its key and call these two. A successful table read stores the reported
 * attributes in the record, where the next write finds them, and a successful table write reloads
 * the variable's entry in CurrentValues.
 */
#include "boot/Variables.h"

#include "boot/ValueCache.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/framework/FormCallback.h"
#include "efi/framework/Ifr.h"
#include "forms/FormPackageList.h"

namespace {

// Selects the direction a callback has to support; reads and writes are looked up separately, so a
// driver may serve one and not the other.
enum CallbackMember { MEMBER_NV_READ, MEMBER_NV_WRITE };

bool HasMember(const EFI_FORM_CALLBACK_PROTOCOL* protocol, CallbackMember member) {
    return member == MEMBER_NV_READ ? protocol->NvRead != nullptr : protocol->NvWrite != nullptr;
}

// The form-callback protocol on the callback handle of the entry's form set, when that form set
// carries the GUID.
EFI_FORM_CALLBACK_PROTOCOL* EntryCallback(const FormPackageEntry& entry, const EFI_GUID* guid) {
    // The package has to reach at least to the Class field, which covers the GUID and the callback
    // handle read below.
    if (entry.package == nullptr ||
        entry.size < FORM_PACKAGE_HEADER_SIZE + offsetof(EFI_IFR_FORM_SET, Class)) {
        return nullptr;
    }
    const UINT8* op = entry.package + FORM_PACKAGE_HEADER_SIZE;
    EFI_GUID formSetGuid;
    UINT64 callbackHandle = 0;
    // Both fields are copied out because the package bytes need not be aligned for them.
    CopyBytes(&formSetGuid, op + offsetof(EFI_IFR_FORM_SET, Guid), sizeof(formSetGuid));
    CopyBytes(&callbackHandle, op + offsetof(EFI_IFR_FORM_SET, CallbackHandle),
              sizeof(callbackHandle));
    // A handle of 0 means that the form set has no callback, even when its GUID matches.
    if (!GuidEquals(formSetGuid, *guid) || callbackHandle == 0) {
        return nullptr;
    }
    void* interface = nullptr;
    EFI_STATUS status = BootServices->HandleProtocol(reinterpret_cast<EFI_HANDLE>(callbackHandle),
                                                     &EFI_FORM_CALLBACK_PROTOCOL_GUID, &interface);
    return EFI_ERROR(status) ? nullptr : static_cast<EFI_FORM_CALLBACK_PROTOCOL*>(interface);
}

// Another driver serves a variable when the form set it registered under the variable's GUID
// has a callback with the member sought. The last entry of the list is the driver's own main
// page and is never asked.
EFI_FORM_CALLBACK_PROTOCOL* FindVariableServer(const EFI_GUID* guid, CallbackMember member) {
    if (FormPackageList == nullptr || FormPackageCount < 2) {
        return nullptr;
    }
    // With 3 entries only 0 and 1 are asked, and the first match wins.
    for (UINTN i = 0; i + 1 < FormPackageCount; i++) {
        EFI_FORM_CALLBACK_PROTOCOL* protocol = EntryCallback(FormPackageList[i], guid);
        if (protocol != nullptr && HasMember(protocol, member)) {
            return protocol;
        }
    }
    return nullptr;
}

// Tells ReadFromEither how to go on: done returns the data, nothing ends the read without data,
// and failed moves on to the store.
enum ServerRead { SERVER_READ_DONE, SERVER_READ_NOTHING, SERVER_READ_FAILED };

// A serving driver that does not answer the sizing call as expected has no such variable, and
// the store is not asked; one that fails the read itself leaves the variable to the store.
ServerRead ReadFromServer(EFI_FORM_CALLBACK_PROTOCOL* server, const CHAR16* name,
                          const EFI_GUID* guid, UINT32* attributes, UINTN* size, UINT8** data) {
    *size = 0;
    // With size 0 and no buffer, EFI_BUFFER_TOO_SMALL is the one answer that shows a value exists
    // and gives its size. Any other, success included, counts as nothing.
    if (server->NvRead(server, name, guid, attributes, size, nullptr) != EFI_BUFFER_TOO_SMALL) {
        return SERVER_READ_NOTHING;
    }
    *data = static_cast<UINT8*>(AllocateBuffer(*size));
    // A shortage of memory is also reported as nothing, so the store is not tried in that case
    // either.
    if (*data == nullptr) {
        return SERVER_READ_NOTHING;
    }
    if (!EFI_ERROR(server->NvRead(server, name, guid, attributes, size, *data))) {
        return SERVER_READ_DONE;
    }
    FreeAndClear(data);
    return SERVER_READ_FAILED;
}

UINT8* ReadFromStore(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size) {
    *size = 0;
    // The same two steps as with a serving driver: the first call learns the size, the second
    // fetches the bytes.
    if (RuntimeServices->GetVariable(name, guid, attributes, size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
        return nullptr;
    }
    auto* data = static_cast<UINT8*>(AllocateBuffer(*size));
    if (data == nullptr) {
        return nullptr;
    }
    if (EFI_ERROR(RuntimeServices->GetVariable(name, guid, attributes, size, data))) {
        // Clearing the pointer as well is what makes the return below give null after a failed
        // read.
        FreeAndClear(&data);
    }
    return data;
}

UINT8* ReadFromEither(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size) {
    EFI_FORM_CALLBACK_PROTOCOL* server = FindVariableServer(guid, MEMBER_NV_READ);
    if (server != nullptr) {
        UINT8* data = nullptr;
        ServerRead outcome = ReadFromServer(server, name, guid, attributes, size, &data);
        if (outcome == SERVER_READ_DONE) {
            return data;
        }
        if (outcome == SERVER_READ_NOTHING) {
            return nullptr;
        }
    }
    return ReadFromStore(name, guid, attributes, size);
}

// Names and GUIDs of table records may sit unaligned; the services get aligned copies.
struct VariableKey {
    CHAR16 name[VARIABLE_NAME_LENGTH];
    EFI_GUID guid;
};

void CopyKey(const VariableRecord* record, VariableKey* key) {
    const auto* bytes = reinterpret_cast<const UINT8*>(record);
    CopyBytes(key->name, bytes + offsetof(VariableRecord, name), sizeof(key->name));
    CopyBytes(&key->guid, bytes + offsetof(VariableRecord, guid), sizeof(key->guid));
    // A name that fills the whole field loses its last character here, so that the services get a
    // terminated string.
    key->name[VARIABLE_NAME_LENGTH - 1] = 0;
}

} // namespace

UINT8* ReadVariable(const CHAR16* name, const EFI_GUID* vendorGuid, UINT32* attributes,
                    UINTN* size) {
    *size = 0;
    if (attributes != nullptr && (*attributes & VARIABLE_SKIP_READ) != 0) {
        return nullptr;
    }
    // The private bits are removed before the call and merged back from the caller's value
    // afterwards, so they survive the read although the services never see them.
    UINT32 reported = attributes != nullptr ? *attributes & ~VARIABLE_PRIVATE_FLAGS : 0;
    // The size is collected in a local because a read can fail after the sizing call has set it;
    // the caller's size then stays 0.
    UINTN length = 0;
    UINT8* data = ReadFromEither(name, vendorGuid, &reported, &length);
    if (data == nullptr) {
        return nullptr;
    }
    if (attributes != nullptr) {
        *attributes = (*attributes & VARIABLE_PRIVATE_FLAGS) | (reported & ~VARIABLE_PRIVATE_FLAGS);
    }
    *size = length;
    return data;
}

EFI_STATUS WriteVariable(const CHAR16* name, const EFI_GUID* vendorGuid, UINT32 attributes,
                         const void* data, UINTN size) {
    // A skipped write reports success, so callers go on as if the value had been stored.
    if ((attributes & VARIABLE_SKIP_WRITE) != 0) {
        return EFI_SUCCESS;
    }
    UINT32 handed = attributes & ~VARIABLE_PRIVATE_FLAGS;
    EFI_FORM_CALLBACK_PROTOCOL* server = FindVariableServer(vendorGuid, MEMBER_NV_WRITE);
    if (server != nullptr) {
        // Whether the serving driver wants a reset is not acted on here.
        BOOLEAN resetRequired = FALSE;
        EFI_STATUS status = server->NvWrite(server, name, vendorGuid, handed, size,
                                            const_cast<void*>(data), &resetRequired);
        // An error from the serving driver is not returned: the write falls through to
        // SetVariable, whose status is then the result.
        if (!EFI_ERROR(status)) {
            return status;
        }
    }
    // Under UEFI rules a plain write of size 0 deletes the variable.
    return RuntimeServices->SetVariable(name, vendorGuid, handed, size, data);
}

VariableRecord* GetVariableRecord(UINTN number) {
    return reinterpret_cast<VariableRecord*>(TableRecord(CurrentVariableTable, number));
}

UINT8* ReadTableVariable(UINTN number, UINTN* size) {
    *size = 0;
    VariableRecord* record = GetVariableRecord(number);
    if (record == nullptr) {
        return nullptr;
    }
    VariableKey key;
    CopyKey(record, &key);
    // Works on a copy, so that a failed read leaves the record's attributes as they were.
    UINT32 attributes = record->attributes;
    UINT8* data = ReadVariable(key.name, &key.guid, &attributes, size);
    if (data != nullptr) {
        record->attributes = attributes;
    }
    return data;
}

EFI_STATUS WriteTableVariable(UINTN number, const void* data, UINTN size) {
    VariableRecord* record = GetVariableRecord(number);
    if (data == nullptr || record == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    VariableKey key;
    CopyKey(record, &key);
    EFI_STATUS status = WriteVariable(key.name, &key.guid, record->attributes, data, size);
    if (!EFI_ERROR(status)) {
        // Replaces the cache entry by what the store now returns, also after a write that was
        // skipped. If the data pointed into that entry, it is no longer valid afterwards.
        ReloadCachedVariable(number);
    }
    return status;
}
