#include "bootflow/OsIndications.h"

#include "boot/Variables.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"

namespace {

constexpr UINT32 SUPPORTED_ATTRIBUTES =
    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT64 SUPPORTED_INDICATIONS = EFI_OS_INDICATIONS_BOOT_TO_FW_UI;

} // namespace

// Volatile, but written only when it differs all the same, as every variable of the boot path.
void PublishOsIndicationsSupported() {
    UINT32 attributes = 0;
    UINTN size = 0;
    UINT8* stored =
        ReadVariable(u"OsIndicationsSupported", &EFI_GLOBAL_VARIABLE, &attributes, &size);
    UINT64 supported = SUPPORTED_INDICATIONS;
    bool present = stored != nullptr;
    bool same = present && size == sizeof(supported) && attributes == SUPPORTED_ATTRIBUTES &&
                CompareBytes(stored, &supported, sizeof(supported)) == 0;
    FreeAndClear(&stored);
    if (same) {
        return;
    }
    // A variable is not rewritten with other attributes than it has; it goes first.
    if (present && attributes != SUPPORTED_ATTRIBUTES) {
        (void)WriteVariable(u"OsIndicationsSupported", &EFI_GLOBAL_VARIABLE, 0, nullptr, 0);
    }
    (void)WriteVariable(u"OsIndicationsSupported", &EFI_GLOBAL_VARIABLE, SUPPORTED_ATTRIBUTES,
                        &supported, sizeof(supported));
}

bool TakeBootToSetupRequest() {
    UINT32 attributes = 0;
    UINTN size = 0;
    UINT8* stored = ReadVariable(u"OsIndications", &EFI_GLOBAL_VARIABLE, &attributes, &size);
    UINT64 indications = 0;
    bool wellFormed = stored != nullptr && size == sizeof(indications);
    if (wellFormed) {
        CopyBytes(&indications, stored, sizeof(indications));
    }
    FreeAndClear(&stored);
    if (!wellFormed || (indications & EFI_OS_INDICATIONS_BOOT_TO_FW_UI) == 0) {
        return false;
    }
    indications &= ~EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
    (void)WriteVariable(u"OsIndications", &EFI_GLOBAL_VARIABLE, attributes, &indications,
                        sizeof(indications));
    return true;
}
