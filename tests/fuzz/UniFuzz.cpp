// The UNI reader and the string-package writer over arbitrary bytes: any input is read or
// rejected with a diagnostic, never a crash; what is read packs into a run the forms database
// accepts.
#include "platform/framework/HiiPackageCheck.h"
#include "tools/boardc/StringPackage.h"
#include "tools/boardc/UniReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boardc::BoardDiagnostics diagnostics;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<boardc::UniStrings> strings = boardc::ReadUni("fuzz.uni", text, &diagnostics);
    if (strings.has_value() == diagnostics.HasErrors()) {
        std::abort();
    }
    if (!strings || strings->tokens.empty()) {
        return 0;
    }
    std::vector<uint8_t> run = boardc::BuildStringPackages(*strings);
    UINTN runSize = 0;
    if (CheckStringRun(run.data(), &runSize) != EFI_SUCCESS) {
        std::abort();
    }
    return 0;
}
