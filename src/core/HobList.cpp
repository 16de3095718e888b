#include "core/HobList.h"

#include "core/Globals.h"
#include "core/Memory.h"

namespace {

// Far more HOBs than an earlier phase leaves; a list without its end stops here.
constexpr UINTN MAX_HOBS_WALKED = 4096;
constexpr UINTN HOB_ALIGNMENT = 8;

// Steps by the block's own length, so a length of 0 would give the same block again; FindGuidHob
// rejects lengths below the generic header before it steps.
EFI_HOB_GENERIC_HEADER* NextHob(EFI_HOB_GENERIC_HEADER* hob) {
    return reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(reinterpret_cast<UINT8*>(hob) +
                                                     hob->HobLength);
}

} // namespace

EFI_HOB_GENERIC_HEADER* HobListStart() {
    for (UINTN i = 0; i < SystemTable->NumberOfTableEntries; i++) {
        EFI_CONFIGURATION_TABLE* entry = &SystemTable->ConfigurationTable[i];
        if (CompareBytes(&entry->VendorGuid, &EFI_HOB_LIST_GUID, sizeof(EFI_GUID)) == 0) {
            return static_cast<EFI_HOB_GENERIC_HEADER*>(entry->VendorTable);
        }
    }
    return nullptr;
}

EFI_BOOT_MODE HobBootMode() {
    EFI_HOB_GENERIC_HEADER* first = HobListStart();
    if (first == nullptr || first->HobType != EFI_HOB_TYPE_HANDOFF ||
        first->HobLength < sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
        return BOOT_WITH_FULL_CONFIGURATION;
    }
    return reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(first)->BootMode;
}

EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID* name) {
    EFI_HOB_GENERIC_HEADER* hob = HobListStart();
    for (UINTN i = 0; hob != nullptr && i < MAX_HOBS_WALKED; i++, hob = NextHob(hob)) {
        // HOBs are 8-byte multiples (PI, HOB list); any other length would put the next
        // header off its alignment and is taken as the end of a list gone wrong.
        if (hob->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST ||
            hob->HobLength < sizeof(EFI_HOB_GENERIC_HEADER) ||
            hob->HobLength % HOB_ALIGNMENT != 0) {
            return nullptr;
        }
        if (hob->HobType != EFI_HOB_TYPE_GUID_EXTENSION ||
            hob->HobLength < sizeof(EFI_HOB_GUID_TYPE)) {
            continue;
        }
        EFI_HOB_GUID_TYPE* guidHob = reinterpret_cast<EFI_HOB_GUID_TYPE*>(hob);
        if (CompareBytes(&guidHob->Name, name, sizeof(EFI_GUID)) == 0) {
            return guidHob;
        }
    }
    return nullptr;
}
