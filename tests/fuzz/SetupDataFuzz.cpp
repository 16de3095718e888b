// Feeds the setup-data index two blobs per input: the input itself, and a valid sample blob with
// the input applied as byte patches (two offset bytes and an XOR mask per patch), which reaches
// the deeper checks that a random header rarely passes. An accepted blob is walked through every
// accessor; a refused one must leave every reference null.
#include "forms/SetupData.h"
#include "tests/support/FuzzPatches.h"
#include "tests/support/SetupDataBuilder.h"

#include <cstdlib>
#include <vector>

namespace {

void Check(std::vector<uint8_t> blob, uint32_t id) {
    EFI_STATUS status = IndexSetupData(blob.data(), blob.size());
    if (status == EFI_SUCCESS) {
        volatile uint64_t sum = WalkSetupData();
        (void)sum;
        if (FindVariableById(id) > VariableCount()) {
            std::abort();
        }
    } else if (status != EFI_VOLUME_CORRUPTED || !SetupDataReferencesCleared()) {
        std::abort();
    }
    (void)IndexSetupData(nullptr, 0);
}

std::vector<uint8_t> Patched(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> sample = SampleSetupData().Build();
    std::vector<uint8_t> blob = sample;
    ApplyFuzzPatches(&blob, data, size);
    if (size % 3 == 1) {
        blob.resize(blob.size() - data[size - 1] % 16);
    }
    return blob;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t id = size >= 4 ? static_cast<uint32_t>(data[0] | data[1] << 8) + 0x100 : 0;
    Check(std::vector<uint8_t>(data, data + size), id);
    Check(Patched(data, size), id);
    return 0;
}
