/*
 * Deletes the mode flag in two steps, a read that shows it is there and then a write without data.
 */
#include "core/ManufacturingMode.h"

#include "core/Globals.h"

EFI_STATUS ClearManufacturingMode() {
    UINT8 value = 0;
    UINTN size = sizeof(value);
    UINT32 attributes = 0;
    EFI_STATUS status = RuntimeServices->GetVariable(
        MFG_MODE_VARIABLE_NAME, &MFG_MODE_VARIABLE_GUID, &attributes, &size, &value);
    if (EFI_ERROR(status)) {
        return status;
    }
    constexpr UINT32 DELETE_ATTRIBUTES =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    // A data size of 0 makes SetVariable delete the variable, whatever value was read.
    return RuntimeServices->SetVariable(MFG_MODE_VARIABLE_NAME, &MFG_MODE_VARIABLE_GUID,
                                        DELETE_ATTRIBUTES, 0, nullptr);
}
