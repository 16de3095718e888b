// The variable-file reader against arbitrary bytes: it must never read out of bounds, and what
// it accepts must encode back to a file that reads whole and the same.
#include "platform/host/VariableFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::VariableLimits limits{0x400, 0x1000, 0x1000};
    host::DecodedVariableFile decoded = host::DecodeVariableFile({data, size}, limits);
    std::vector<uint8_t> encoded = host::EncodeVariableFile(decoded.variables);
    host::DecodedVariableFile again = host::DecodeVariableFile(encoded, limits);
    if (!again.problem.empty() || again.variables.size() != decoded.variables.size()) {
        std::abort();
    }
    for (size_t i = 0; i < again.variables.size(); i++) {
        const host::Variable& a = again.variables[i];
        const host::Variable& b = decoded.variables[i];
        if (a.name != b.name || !GuidEquals(a.guid, b.guid) || a.attributes != b.attributes ||
            a.data != b.data) {
            std::abort();
        }
    }
    return 0;
}
