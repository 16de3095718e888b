// One firmware variable as the host's variable store and its backing file hold it, and the limits
// a store places on them.
#pragma once

#include "efi/RuntimeServices.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Variable {
    std::u16string name;
    EFI_GUID guid;
    UINT32 attributes;
    std::vector<uint8_t> data;
};

struct VariableLimits {
    // Name (with its NUL) and data of one variable.
    uint64_t maxVariableSize = 0x8000;
    // Names and data of all variables of one kind.
    uint64_t nonVolatileStoreSize = 0x40000;
    uint64_t volatileStoreSize = 0x40000;
};

// What a variable takes of its store: its UTF-16 name with the NUL, and its data.
inline uint64_t StoredSize(const Variable& variable) {
    return (variable.name.size() + 1) * sizeof(char16_t) + variable.data.size();
}

} // namespace host
