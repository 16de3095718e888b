#include "boot/BootNext.h"

#include "boot/BootOptionList.h"
#include "boot/BootStart.h"
#include "boot/Variables.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"

namespace {

constexpr UINT32 BOOT_NEXT_ACCESS = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

bool AcceptableAttributes(UINT32 attributes) {
    return (attributes & ~EFI_VARIABLE_NON_VOLATILE) == BOOT_NEXT_ACCESS;
}

// The option a well-formed value names, or null.
const BootOption* NamedOption(const UINT8* value, UINTN size, UINT32 attributes) {
    if (size != sizeof(UINT16) || !AcceptableAttributes(attributes)) {
        return nullptr;
    }
    return FindBootOption(static_cast<UINT16>(value[0] | value[1] << 8));
}

} // namespace

EFI_STATUS StartBootNext() {
    UINT32 attributes = 0;
    UINTN size = 0;
    UINT8* value = ReadVariable(u"BootNext", &EFI_GLOBAL_VARIABLE, &attributes, &size);
    if (value == nullptr) {
        return EFI_NOT_FOUND;
    }
    const BootOption* option = NamedOption(value, size, attributes);
    FreeAndClear(&value);
    // No access attributes and no data delete whatever attributes the variable was written with.
    if (EFI_ERROR(WriteVariable(u"BootNext", &EFI_GLOBAL_VARIABLE, 0, nullptr, 0)) ||
        option == nullptr) {
        return EFI_NOT_FOUND;
    }
    return StartLoadOption(option);
}
