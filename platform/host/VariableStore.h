// The host firmware's variable store, with the rules of UEFI 2.x, section 8.2: store order for
// GetNextVariableName (creation order; a rewrite keeps the place), attribute checks, append
// writes, EFI_BUFFER_TOO_SMALL with the size needed, size 0 or attributes 0 deleting, and limits
// per variable and per store with EFI_OUT_OF_RESOURCES.
//
// Non-volatile variables are kept in a backing file (VariableFile.h), rewritten after every
// change, so that they survive a restart; volatile ones live until the next restart.
//
// One store is current at a time (the newest alive); the runtime services act on it.
#pragma once

#include "efi/RuntimeServices.h"
#include "platform/host/CurrentInstance.h"
#include "platform/host/Variable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One SetVariable call as the store saw it, whatever its result.
struct VariableWrite {
    std::u16string name;
    EFI_GUID guid;
    UINT32 attributes;
    uint64_t dataSize;
    EFI_STATUS status;
};

class VariableStore : public CurrentInstance<VariableStore> {
public:
    // An empty file name keeps the non-volatile variables in memory only. A file that does not
    // exist yet is a machine whose store is empty.
    explicit VariableStore(std::string fileName = {}, VariableLimits limits = {});
    VariableStore(const VariableStore&) = delete;
    VariableStore& operator=(const VariableStore&) = delete;

    static VariableStore& Current();

    EFI_STATUS getVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                           UINTN* dataSize, VOID* data) const;
    EFI_STATUS getNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) const;
    EFI_STATUS setVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                           UINTN dataSize, const VOID* data);
    EFI_STATUS queryVariableInfo(UINT32 attributes, UINT64* maximumStorageSize,
                                 UINT64* remainingStorageSize, UINT64* maximumVariableSize) const;

    // What a restart leaves: the non-volatile variables, read back from the file when there is
    // one. The write log and counter are kept.
    void restart();

    // Direct access for hosts and tests, outside the log and the counter.
    const Variable* find(std::u16string_view name, const EFI_GUID& guid) const;
    const std::vector<Variable>& variables() const { return variables_; }

    const std::vector<VariableWrite>& writeLog() const { return log_; }
    // Successful SetVariable calls on non-volatile variables, each of which a real board would
    // spend a flash write on, even one that stores the same bytes again.
    uint64_t nonVolatileWrites() const { return nonVolatileWrites_; }
    void clearWriteLog();

    // What the last reading of the file had to say about it; empty when it was whole.
    const std::string& loadMessage() const { return loadMessage_; }

private:
    EFI_STATUS checkSetArguments(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                 UINTN dataSize, const VOID* data) const;
    EFI_STATUS applySet(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                        UINTN dataSize, const uint8_t* data);
    EFI_STATUS deleteVariable(std::u16string_view name, const EFI_GUID& guid);
    EFI_STATUS storeVariable(Variable variable, bool append);
    EFI_STATUS commit(std::vector<Variable> next, bool nonVolatile);
    std::vector<Variable>::const_iterator position(std::u16string_view name,
                                                   const EFI_GUID& guid) const;
    void load();
    bool save(const std::vector<Variable>& next) const;

    std::string fileName_;
    VariableLimits limits_;
    std::vector<Variable> variables_;
    std::vector<VariableWrite> log_;
    uint64_t nonVolatileWrites_ = 0;
    std::string loadMessage_;
};

} // namespace host
