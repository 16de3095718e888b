// The PE32+ reader and relocator on arbitrary bytes, never run. Each input is tried twice: as a
// file of its own, and written into a minimal valid image at the offset its first two bytes
// name, so that short inputs reach the section and relocation checks as well as the headers. An
// image that passes is laid out and relocated in a buffer exactly as large as it claims, so a
// sanitizer report is a fault of the checks.
#include "platform/host/PeImage.h"
#include "tests/platform/MinimalPeImage.h"

#include <algorithm>
#include <vector>

namespace {

// Images the fuzzer makes may claim up to the loader's limit; laying out more than this per
// input would only slow the run down.
constexpr uint32_t LARGEST_LAYOUT = 1u << 20;

void TryImage(const std::vector<uint8_t>& file) {
    host::PeImageLayout layout;
    if (EFI_ERROR(host::ParsePeImage(file.data(), file.size(), &layout)) ||
        layout.imageSize > LARGEST_LAYOUT) {
        return;
    }
    std::vector<uint8_t> image(layout.imageSize, 0);
    host::CopyPeImage(file.data(), layout, image.data());
    (void)host::RelocatePeImage(image.data(), layout, layout.preferredBase + 0x10000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TryImage(std::vector<uint8_t>(data, data + size));
    if (size < 2) {
        return 0;
    }
    std::vector<uint8_t> overlaid = minimal_pe::Build();
    size_t offset = (data[0] | (data[1] << 8)) % overlaid.size();
    size_t length = std::min(size - 2, overlaid.size() - offset);
    std::copy(data + 2, data + 2 + length, overlaid.begin() + offset);
    TryImage(overlaid);
    return 0;
}
