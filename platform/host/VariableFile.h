// The backing file of the host's non-volatile variables. It is binary, all numbers little-endian:
//   header   8 bytes "HOSTVAR1"
//   record   uint32 magic 0x52415648 ("HVAR"), uint32 attributes, 16 bytes vendor GUID,
//            uint32 name size in bytes (UTF-16 with its terminating NUL), uint32 data size,
//            the name, the data, uint32 CRC-32 of everything before it in the record.
// A damaged file is read up to its first bad record; what follows is ignored, since nothing after
// a torn or overwritten record can be trusted to start where it seems to.
#pragma once

#include "platform/host/Variable.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

struct DecodedVariableFile {
    // The variables of the good records before the first bad one, in file order.
    std::vector<Variable> variables;
    // Empty for a whole file; otherwise what was wrong and where.
    std::string problem;
};

// Records every non-volatile variable of `variables`, in their order.
std::vector<uint8_t> EncodeVariableFile(const std::vector<Variable>& variables);

// A record must hold a non-volatile variable with boot-service access, a name of at least one
// character that ends at its NUL, some data, a size within `limits`, and a name and GUID of its
// own; the records together must fit the non-volatile store.
DecodedVariableFile DecodeVariableFile(std::span<const uint8_t> bytes,
                                       const VariableLimits& limits);

} // namespace host
