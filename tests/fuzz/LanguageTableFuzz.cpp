// The language table on arbitrary "LangCodes" values (the whole input): three letters a
// language, any odd bytes at the end ignored. Every entry must hold three of the value's bytes
// and the same code in UTF-16 with its NUL; a missing or empty value gives the one language
// "eng".
#include "boot/LanguageTable.h"

#include "core/Globals.h"
#include "efi/RuntimeServices.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/FuzzMachine.h"
#include "tests/support/FuzzStore.h"

#include <cstdlib>
#include <cstring>

namespace {

host::Firmware& StandMachine() {
    // The codes are turned into UTF-16 through the platform's print protocol.
    static host::Firmware* firmware = NewPrintFuzzMachine();
    return *firmware;
}

void CheckEntry(const LanguageEntry& entry, const std::vector<uint8_t>& codes) {
    bool found = codes.empty() && std::memcmp(entry.code, "eng", 3) == 0;
    for (size_t at = 0; !found && at + 3 <= codes.size(); at += 3) {
        found = std::memcmp(entry.code, codes.data() + at, 3) == 0;
    }
    // A NUL among the letters ends the UTF-16 form there.
    for (int i = 0; found && i < 3 && entry.code[i] != 0; i++) {
        found = entry.unicodeCode[i] == static_cast<UINT8>(entry.code[i]);
    }
    if (!found || entry.unicodeCode[3] != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Firmware& firmware = StandMachine();
    EmptyFuzzStore(firmware);
    std::vector<uint8_t> codes(data, data + size);
    SetFuzzVariable(u"LangCodes", EFI_GLOBAL_VARIABLE,
                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, codes);
    BuildLanguageTable();
    if (codes.size() >= 3 && (LanguageTable == nullptr || LanguageCount > codes.size() / 3)) {
        std::abort();
    }
    for (UINTN i = 0; LanguageTable != nullptr && i < LanguageCount; i++) {
        CheckEntry(LanguageTable[i], codes.size() >= 3 ? codes : std::vector<uint8_t>{});
    }
    return 0;
}
