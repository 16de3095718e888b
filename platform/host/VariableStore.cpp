/*
 * Keeps UEFI variables in one ordered list in memory and mirrors the non-volatile ones to a file
 * when it has a file name. A write passes checkSetArguments and then applySet, which picks
 * deletion or storing; both build a changed copy of the list and hand it to commit, which saves it
 * if needed and then replaces the live list. The read calls work on the live list alone. Every
 * setVariable call ends in the log, whatever its status. Loading happens at construction and again
 * on a restart with a file.
 */
#include "platform/host/VariableStore.h"

#include "platform/host/FatalError.h"
#include "platform/host/VariableFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace host {

namespace {

constexpr UINT32 ACCESS_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Bits 0 to 6; an attribute value with any higher bit set, such as 0x80, is refused as invalid.
constexpr UINT32 KNOWN_ATTRIBUTES = 0x7F;
// Authenticated and hardware-error variables need machinery this store does not have.
constexpr UINT32 UNSUPPORTED_ATTRIBUTES = EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                          EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                          EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

// The attribute checks SetVariable and QueryVariableInfo share.
EFI_STATUS CheckAttributes(UINT32 attributes) {
    if ((attributes & ~KNOWN_ATTRIBUTES) != 0) {
        return EFI_INVALID_PARAMETER;
    }
    if ((attributes & UNSUPPORTED_ATTRIBUTES) != 0) {
        return EFI_UNSUPPORTED;
    }
    // Runtime access needs boot-service access beside it. No access at all passes here, since
    // setVariable may take that as a deletion; queryVariableInfo refuses it by itself.
    bool runtimeOnly = (attributes & ACCESS_ATTRIBUTES) == EFI_VARIABLE_RUNTIME_ACCESS;
    return runtimeOnly ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

bool IsNonVolatile(UINT32 attributes) {
    return (attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
}

uint64_t UsedBytes(const std::vector<Variable>& variables, bool nonVolatile) {
    uint64_t used = 0;
    for (const Variable& variable : variables) {
        if (IsNonVolatile(variable.attributes) == nonVolatile) {
            used += StoredSize(variable);
        }
    }
    return used;
}

// UEFI: a data size of 0 or no access attributes deletes, unless the write appends.
bool IsDelete(UINT32 attributes, UINTN dataSize) {
    if ((attributes & EFI_VARIABLE_APPEND_WRITE) != 0) {
        return false;
    }
    return dataSize == 0 || (attributes & ACCESS_ATTRIBUTES) == 0;
}

} // namespace

VariableStore::VariableStore(std::string fileName, VariableLimits limits)
    : fileName_(std::move(fileName)), limits_(limits) {
    load();
}

VariableStore& VariableStore::Current() {
    if (Newest() == nullptr) {
        FatalError("a variable service was called with no variable store");
    }
    return *Newest();
}

// Names compare exactly, case included, and the end iterator means no match. Callers also use the
// distance from the beginning as an index into a copy of the list.
std::vector<Variable>::const_iterator VariableStore::position(std::u16string_view name,
                                                              const EFI_GUID& guid) const {
    return std::ranges::find_if(variables_, [&](const Variable& variable) {
        return variable.name == name && GuidEquals(variable.guid, guid);
    });
}

// The pointer leads into the live list, so it must not be used after a commit, load or restart.
const Variable* VariableStore::find(std::u16string_view name, const EFI_GUID& guid) const {
    auto found = position(name, guid);
    return found == variables_.end() ? nullptr : &*found;
}

EFI_STATUS VariableStore::getVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                                      UINTN* dataSize, VOID* data) const {
    if (name == nullptr || guid == nullptr || dataSize == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const Variable* variable = find(name, *guid);
    if (variable == nullptr) {
        return EFI_NOT_FOUND;
    }
    // The attributes come back with a buffer that is too small too, so a caller can size and
    // classify in one call.
    if (attributes != nullptr) {
        *attributes = variable->attributes;
    }
    UINTN available = *dataSize;
    *dataSize = variable->data.size();
    if (available < variable->data.size()) {
        return EFI_BUFFER_TOO_SMALL;
    }
    // Tested after the size so that a null buffer with size 0 can ask for the size: stored data
    // has at least one byte, so such a call ends above with EFI_BUFFER_TOO_SMALL.
    if (data == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::ranges::copy(variable->data, static_cast<uint8_t*>(data));
    return EFI_SUCCESS;
}

EFI_STATUS VariableStore::getNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) const {
    if (nameSize == nullptr || name == nullptr || guid == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // The view is bounded by the caller's size, so the search for the NUL stays within that size;
    // a size of 0 holds no NUL and is refused.
    std::u16string_view given(name, *nameSize / sizeof(CHAR16));
    size_t end = given.find(u'\0');
    if (end == std::u16string_view::npos) {
        return EFI_INVALID_PARAMETER;
    }
    auto next = variables_.begin();
    // An empty name starts the walk at the first variable; otherwise it goes on after the named
    // one. A name that has since been deleted gives EFI_INVALID_PARAMETER, so a caller that
    // deletes as it walks must start again.
    if (end != 0) {
        next = position(given.substr(0, end), *guid);
        if (next == variables_.end()) {
            return EFI_INVALID_PARAMETER;
        }
        ++next;
    }
    if (next == variables_.end()) {
        return EFI_NOT_FOUND;
    }
    UINTN needed = (next->name.size() + 1) * sizeof(CHAR16);
    UINTN available = *nameSize;
    *nameSize = needed;
    // The name and GUID are still untouched here, so the caller can copy the name to a larger
    // buffer and repeat the call.
    if (available < needed) {
        return EFI_BUFFER_TOO_SMALL;
    }
    std::ranges::copy(next->name, name);
    name[next->name.size()] = u'\0';
    *guid = next->guid;
    return EFI_SUCCESS;
}

EFI_STATUS VariableStore::checkSetArguments(const CHAR16* name, const EFI_GUID* guid,
                                            UINT32 attributes, UINTN dataSize,
                                            const VOID* data) const {
    if (name == nullptr || name[0] == u'\0' || guid == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Null data is allowed for a deletion and for an append of nothing, as neither reads it.
    if (!IsDelete(attributes, dataSize) && dataSize != 0 && data == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    return CheckAttributes(attributes);
}

EFI_STATUS VariableStore::setVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                      UINTN dataSize, const VOID* data) {
    EFI_STATUS status = checkSetArguments(name, guid, attributes, dataSize, data);
    bool nonVolatile = IsNonVolatile(attributes);
    if (status == EFI_SUCCESS) {
        // Looked up before applySet, because a deletion may come with attributes 0 and removes the
        // entry that tells whether the variable was non-volatile.
        const Variable* existing = find(name, *guid);
        nonVolatile = nonVolatile || (existing != nullptr && IsNonVolatile(existing->attributes));
        status = applySet(name, *guid, attributes, dataSize, static_cast<const uint8_t*>(data));
    }
    if (status == EFI_SUCCESS && nonVolatile) {
        nonVolatileWrites_++;
    }
    // Refused calls are logged too, so null arguments are replaced by an empty name and a zero
    // GUID.
    log_.push_back({name != nullptr ? name : u"", guid != nullptr ? *guid : EFI_GUID{}, attributes,
                    dataSize, status});
    return status;
}

EFI_STATUS VariableStore::applySet(std::u16string_view name, const EFI_GUID& guid,
                                   UINT32 attributes, UINTN dataSize, const uint8_t* data) {
    if (IsDelete(attributes, dataSize)) {
        return deleteVariable(name, guid);
    }
    // The append bit asks for a way of writing and is not stored: a write with 0x47 is compared
    // and kept as 0x07.
    UINT32 kept = attributes & ~EFI_VARIABLE_APPEND_WRITE;
    const Variable* existing = find(name, guid);
    if (existing != nullptr && existing->attributes != kept) {
        return EFI_INVALID_PARAMETER;
    }
    // Appending nothing leaves the store as it is, and creates nothing.
    if (dataSize == 0) {
        return EFI_SUCCESS;
    }
    Variable variable{std::u16string(name), guid, kept,
                      std::vector<uint8_t>(data, data + dataSize)};
    return storeVariable(std::move(variable), attributes != kept);
}

EFI_STATUS VariableStore::deleteVariable(std::u16string_view name, const EFI_GUID& guid) {
    auto found = position(name, guid);
    if (found == variables_.end()) {
        return EFI_NOT_FOUND;
    }
    bool nonVolatile = IsNonVolatile(found->attributes);
    std::vector<Variable> next = variables_;
    next.erase(next.begin() + (found - variables_.begin()));
    return commit(std::move(next), nonVolatile);
}

// A rewrite keeps the variable's place in the store order; a new variable goes last.
EFI_STATUS VariableStore::storeVariable(Variable variable, bool append) {
    std::vector<Variable> next = variables_;
    auto slot = next.begin() + (position(variable.name, variable.guid) - variables_.begin());
    if (slot == next.end()) {
        // The insertion may move the elements to new memory, so slot is taken from its result.
        slot = next.insert(slot, std::move(variable));
    } else if (append) {
        slot->data.insert(slot->data.end(), variable.data.begin(), variable.data.end());
    } else {
        slot->data = std::move(variable.data);
    }
    bool nonVolatile = IsNonVolatile(slot->attributes);
    uint64_t capacity = nonVolatile ? limits_.nonVolatileStoreSize : limits_.volatileStoreSize;
    // Checked on the result, so an append counts together with what it extends: 0x7000 bytes plus
    // 0x2000 is over the default 0x8000. On failure just the copy is dropped and the store is
    // unchanged.
    if (StoredSize(*slot) > limits_.maxVariableSize || UsedBytes(next, nonVolatile) > capacity) {
        return EFI_OUT_OF_RESOURCES;
    }
    return commit(std::move(next), nonVolatile);
}

// The file is written before the store changes, so that a store whose file could not be written
// still matches what a restart would bring back.
EFI_STATUS VariableStore::commit(std::vector<Variable> next, bool nonVolatile) {
    if (nonVolatile && !fileName_.empty() && !save(next)) {
        return EFI_DEVICE_ERROR;
    }
    variables_ = std::move(next);
    return EFI_SUCCESS;
}

EFI_STATUS VariableStore::queryVariableInfo(UINT32 attributes, UINT64* maximumStorageSize,
                                            UINT64* remainingStorageSize,
                                            UINT64* maximumVariableSize) const {
    if (maximumStorageSize == nullptr || remainingStorageSize == nullptr ||
        maximumVariableSize == nullptr || (attributes & ACCESS_ATTRIBUTES) == 0) {
        return EFI_INVALID_PARAMETER;
    }
    if (EFI_STATUS status = CheckAttributes(attributes); status != EFI_SUCCESS) {
        return status;
    }
    bool nonVolatile = IsNonVolatile(attributes);
    // The two kinds have separate capacities. With the default limits, a store holding just "AB"
    // with 10 bytes of data uses 6 + 10 = 16 of 0x40000, leaving 0x3FFF0.
    uint64_t capacity = nonVolatile ? limits_.nonVolatileStoreSize : limits_.volatileStoreSize;
    *maximumStorageSize = capacity;
    *remainingStorageSize = capacity - UsedBytes(variables_, nonVolatile);
    *maximumVariableSize = limits_.maxVariableSize;
    return EFI_SUCCESS;
}

// Volatile variables are lost either way: erased in memory when there is no file, or absent after
// load, since the decoder takes just non-volatile records. The write log and its count stay.
void VariableStore::restart() {
    if (fileName_.empty()) {
        std::erase_if(variables_,
                      [](const Variable& variable) { return !IsNonVolatile(variable.attributes); });
        return;
    }
    load();
}

void VariableStore::clearWriteLog() {
    log_.clear();
    nonVolatileWrites_ = 0;
}

void VariableStore::load() {
    variables_.clear();
    loadMessage_.clear();
    if (fileName_.empty()) {
        return;
    }
    std::ifstream in(fileName_, std::ios::binary);
    // A file that cannot be opened, as before the first save, gives an empty store and no message.
    if (!in) {
        return;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    DecodedVariableFile decoded = DecodeVariableFile(bytes, limits_);
    variables_ = std::move(decoded.variables);
    if (!decoded.problem.empty()) {
        loadMessage_ = fileName_ + ": " + decoded.problem;
        std::fprintf(stderr, "host firmware: variable file %s\n", loadMessage_.c_str());
    }
}

// Written beside the file and renamed over it, so that a run killed half-way leaves the old file.
bool VariableStore::save(const std::vector<Variable>& next) const {
    std::vector<uint8_t> bytes = EncodeVariableFile(next);
    std::string temporary = fileName_ + ".new";
    {
        // The inner block closes the stream before the file is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A failed open or write shows here as well, since the stream keeps its error state.
        if (!out.flush()) {
            std::fprintf(stderr, "host firmware: cannot write variable file %s\n",
                         temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    // The error_code form reports a failed rename without throwing, and commit turns the false
    // result into EFI_DEVICE_ERROR.
    std::filesystem::rename(temporary, fileName_, error);
    return !error;
}

} // namespace host
