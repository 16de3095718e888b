// The variable store of a fuzz target's firmware, emptied between inputs so that each input is a
// machine of its own, and its write log cleared, which would otherwise grow over a campaign.
#pragma once

#include "efi/RuntimeServices.h"
#include "platform/host/Firmware.h"
#include "platform/host/VariableStore.h"

#include <string>
#include <vector>

inline void EmptyFuzzStore(host::Firmware& firmware) {
    std::vector<host::Variable> stored = firmware.variables().variables();
    for (const host::Variable& variable : stored) {
        (void)firmware.runtimeServices()->SetVariable(const_cast<CHAR16*>(variable.name.c_str()),
                                                      const_cast<EFI_GUID*>(&variable.guid),
                                                      variable.attributes, 0, nullptr);
    }
    firmware.variables().clearWriteLog();
}

// Sets a variable from fuzz bytes; an empty value is no variable.
inline void SetFuzzVariable(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                            const std::vector<uint8_t>& value) {
    if (!value.empty()) {
        (void)RuntimeServices->SetVariable(const_cast<CHAR16*>(name.c_str()),
                                           const_cast<EFI_GUID*>(&guid), attributes, value.size(),
                                           const_cast<uint8_t*>(value.data()));
    }
}
