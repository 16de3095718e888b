// The load-option parser and the device-path walk on arbitrary bytes, each input in a heap block of
// exactly its size so that any read past it is a sanitizer report. An even first byte takes the
// rest as the option, an odd one applies it as XOR patches (two offset bytes and a mask each) to a
// valid option, which reaches the checks behind the description that random bytes rarely pass. An
// accepted option must describe its buffer exactly and build back to the same bytes.
#include "boot/DevicePathUtil.h"
#include "boot/LoadOption.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/host/Firmware.h"
#include "tests/support/FuzzPatches.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Boot#### "Ab" on PCI device 0x1F function 2, a file node, and two bytes of optional data.
const std::vector<uint8_t> kSample = {
    0x01, 0x00, 0x00, 0x00,                         // Attributes: active
    0x12, 0x00,                                     // FilePathListLength: 18
    'A',  0x00, 'b',  0x00, 0x00, 0x00,             // Description "Ab"
    0x01, 0x01, 0x06, 0x00, 0x02, 0x1F,             // PCI node
    0x04, 0x04, 0x08, 0x00, 'x',  0x00, 0x00, 0x00, // file node "x"
    0x7F, 0xFF, 0x04, 0x00,                         // end-entire node
    0xDE, 0xAD,                                     // OptionalData
};

void StandFirmware() {
    static host::Firmware* firmware = [] {
        auto* machine = new host::Firmware();
        SetServiceGlobals(machine->driverImageHandle(), machine->systemTable());
        // A sample the parser refuses would leave the patched inputs testing nothing.
        ParsedLoadOption option;
        if (ParseLoadOption(kSample.data(), kSample.size(), &option) != EFI_SUCCESS) {
            std::abort();
        }
        return machine;
    }();
    (void)firmware;
}

std::vector<uint8_t> Patched(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes = kSample;
    ApplyFuzzPatches(&bytes, data, size);
    if (size % 3 == 1) {
        bytes.resize(bytes.size() - data[size - 1] % bytes.size());
    }
    return bytes;
}

void CheckRoundTrip(const ParsedLoadOption& option, const uint8_t* bytes, size_t size) {
    std::vector<CHAR16> description(option.descriptionSize / sizeof(CHAR16));
    std::memcpy(description.data(), option.description, option.descriptionSize);
    UINTN builtSize = 0;
    UINT8* built = BuildLoadOption(option.attributes, description.data(), option.filePathList,
                                   option.filePathListLength, option.optionalData,
                                   option.optionalDataSize, &builtSize);
    if (built == nullptr || builtSize != size || std::memcmp(built, bytes, size) != 0) {
        std::abort();
    }
    FreeAndClear(&built);
}

void CheckOption(const uint8_t* bytes, size_t size) {
    ParsedLoadOption option;
    if (ParseLoadOption(bytes, size, &option) != EFI_SUCCESS) {
        return;
    }
    const auto* list = reinterpret_cast<const uint8_t*>(option.filePathList);
    if (option.description != bytes + sizeof(EFI_LOAD_OPTION) ||
        list != option.description + option.descriptionSize ||
        sizeof(EFI_LOAD_OPTION) + option.descriptionSize + option.filePathListLength +
                option.optionalDataSize !=
            size) {
        std::abort();
    }
    CheckRoundTrip(option, bytes, size);
}

void CheckPath(const uint8_t* bytes, size_t size) {
    UINTN pathSize = 0;
    if (DevPathSizeWithin(bytes, size, &pathSize) != EFI_SUCCESS) {
        return;
    }
    EFI_DEVICE_PATH_PROTOCOL* copy =
        DevPathClone(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes));
    if (pathSize > size || copy == nullptr || std::memcmp(copy, bytes, pathSize) != 0) {
        std::abort();
    }
    FreeAndClear(&copy);
}

void Check(const std::vector<uint8_t>& input) {
    if (input.empty()) {
        return;
    }
    auto exact = std::make_unique<uint8_t[]>(input.size());
    std::memcpy(exact.get(), input.data(), input.size());
    CheckOption(exact.get(), input.size());
    CheckPath(exact.get(), input.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StandFirmware();
    if (size > 0 && (data[0] & 1) != 0) {
        Check(Patched(data + 1, size - 1));
    } else {
        Check(std::vector<uint8_t>(data + (size > 0 ? 1 : 0), data + size));
    }
    return 0;
}
