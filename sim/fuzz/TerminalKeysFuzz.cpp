// The simulator's terminal key decoder on arbitrary bytes, fed as a terminal delivers them: in
// pieces whose sizes the first byte sets, then told that no more are coming. Each call takes
// keys only from the front of what is pending, so the pending bytes never grow beyond what was
// added, and once the end is known nothing stays pending.
#include "sim/TerminalCodes.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t piece = data[0] % 8 + 1;
    std::string pending;
    for (size_t at = 1; at < size; at += piece) {
        size_t before = pending.size();
        size_t added = std::min(piece, size - at);
        pending.append(reinterpret_cast<const char*>(data + at), added);
        (void)sim::DecodeTerminalInput(&pending, false);
        if (pending.size() > before + added) {
            std::abort();
        }
    }
    (void)sim::DecodeTerminalInput(&pending, true);
    if (!pending.empty()) {
        std::abort();
    }
    return 0;
}
