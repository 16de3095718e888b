// The HOB list readers on arbitrary lists. The list carries no size, and the platform's own
// list always ends with an end-of-list HOB; so the input is followed by more bytes than any one
// HOB's length can jump, all 0xFF, which read as end-of-list HOBs wherever a walk lands in them.
// A walk that reads past that has gone wrong by itself. The boot mode and the GUID HOBs found
// must lie in the list, and a GUID HOB must hold its name.
#include "core/Globals.h"
#include "core/HobList.h"
#include "platform/host/ConfigurationTables.h"
#include "platform/host/Firmware.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t END_FILL = 0x10000 + 8;

host::Firmware& StandMachine() {
    static host::Firmware* firmware = [] {
        auto* machine = new host::Firmware();
        SetServiceGlobals(machine->driverImageHandle(), machine->systemTable());
        return machine;
    }();
    return *firmware;
}

void CheckFound(const uint8_t* list, size_t size, const EFI_GUID* name) {
    EFI_HOB_GUID_TYPE* found = FindGuidHob(name);
    if (found == nullptr) {
        return;
    }
    const auto* at = reinterpret_cast<const uint8_t*>(found);
    if (at < list || at + sizeof(EFI_HOB_GUID_TYPE) > list + size + END_FILL ||
        std::memcmp(&found->Name, name, sizeof(*name)) != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Firmware& firmware = StandMachine();
    // HOBs lie 8-byte aligned, as the platform builds them.
    size_t words = (size + END_FILL + 7) / 8;
    std::unique_ptr<uint64_t[]> block(new uint64_t[words]);
    auto* list = reinterpret_cast<uint8_t*>(block.get());
    std::memset(list, 0xFF, words * 8);
    if (size != 0) {
        std::memcpy(list, data, size);
    }
    if (firmware.configurationTables().install(&EFI_HOB_LIST_GUID, list) != EFI_SUCCESS) {
        std::abort();
    }
    (void)HobBootMode();
    EFI_GUID name = {};
    if (size >= 24) {
        std::memcpy(&name, data + 8, sizeof(name));
    }
    CheckFound(list, size, &name);
    const EFI_GUID other = {
        0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
    CheckFound(list, size, &other);
    (void)firmware.configurationTables().install(&EFI_HOB_LIST_GUID, nullptr);
    return 0;
}
