// The board-manifest reader over arbitrary text: every input is read or rejected with a
// diagnostic, never a crash.
#include "tools/boardc/Manifest.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boardc::BoardDiagnostics diagnostics;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<boardc::Manifest> manifest =
        boardc::ParseManifest("fuzz.manifest", text, &diagnostics);
    if (manifest.has_value() == diagnostics.HasErrors()) {
        std::abort();
    }
    return 0;
}
