// The bitmap converter and the logo's text-position readers on arbitrary bytes, each input in a
// heap block of exactly its size so that any read past it is a sanitizer report. An even first byte
// takes the rest as the picture, an odd one applies it as XOR patches to a valid 4-bit picture,
// which reaches the row and palette checks that random bytes rarely get to. An accepted picture
// must report the pixel buffer its size implies, and a caller's buffer one pixel short must be
// refused.
#include "core/Globals.h"
#include "core/Memory.h"
#include "logo/BmpPixels.h"
#include "logo/LogoPictures.h"
#include "platform/host/Firmware.h"
#include "tests/logo/BmpBuilder.h"
#include "tests/support/FuzzPatches.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// 3 x 2 at 4 bits with a three-entry palette; the rows' last low nibbles are padding.
std::vector<uint8_t> Sample() {
    bmp::Picture picture;
    picture.width = 3;
    picture.height = 2;
    picture.bitsPerPixel = 4;
    picture.palette = {{0xFF, 0, 0, 0}, {0, 0xFF, 0, 0}, {0, 0, 0xFF, 0}};
    picture.rows = {{0x01, 0x2F}, {0x22, 0x0F}};
    return bmp::Build(picture);
}

void StandFirmware() {
    static host::Firmware* firmware = [] {
        auto* machine = new host::Firmware();
        SetServiceGlobals(machine->driverImageHandle(), machine->systemTable());
        // A sample the converter refuses would leave the patched inputs testing nothing.
        std::vector<uint8_t> sample = Sample();
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
        UINTN size = 0;
        UINTN width = 0;
        UINTN height = 0;
        if (ConvertBmpToPixels(sample.data(), sample.size(), &pixels, &size, &height, &width) !=
            EFI_SUCCESS) {
            std::abort();
        }
        FreeAndClear(&pixels);
        return machine;
    }();
    (void)firmware;
}

void CheckCallersBuffer(const uint8_t* bytes, size_t size, UINTN needed) {
    if (needed < 8) {
        return;
    }
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> shortBuffer(needed / 4 - 1);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = shortBuffer.data();
    UINTN pixelsSize = needed - 4;
    UINTN width = 0;
    UINTN height = 0;
    if (ConvertBmpToPixels(bytes, size, &pixels, &pixelsSize, &height, &width) !=
            EFI_BUFFER_TOO_SMALL ||
        pixelsSize != needed) {
        std::abort();
    }
}

void CheckConversion(const uint8_t* bytes, size_t size) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
    UINTN pixelsSize = 0;
    UINTN width = 0;
    UINTN height = 0;
    EFI_STATUS status = ConvertBmpToPixels(bytes, size, &pixels, &pixelsSize, &height, &width);
    if (EFI_ERROR(status)) {
        if (pixels != nullptr) {
            std::abort();
        }
        return;
    }
    if (pixels == nullptr || width == 0 || height == 0 || pixelsSize != width * height * 4) {
        std::abort();
    }
    FreeAndClear(&pixels);
    CheckCallersBuffer(bytes, size, width * height * 4);
}

void Check(const std::vector<uint8_t>& input) {
    if (input.empty()) {
        return;
    }
    auto exact = std::make_unique<uint8_t[]>(input.size());
    std::memcpy(exact.get(), input.data(), input.size());
    CheckConversion(exact.get(), input.size());
    UINT16 x = 0;
    UINT16 y = 0;
    (void)PictureKindOf(exact.get(), input.size());
    (void)ReadBmpTextPosition(exact.get(), input.size(), &x, &y);
    (void)FindJpegTextPosition(exact.get(), input.size(), &x, &y);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StandFirmware();
    if (size > 0 && (data[0] & 1) != 0) {
        std::vector<uint8_t> bytes = Sample();
        ApplyFuzzPatches(&bytes, data + 1, size - 1);
        if (size % 3 == 1) {
            bytes.resize(bytes.size() - data[size - 1] % bytes.size());
        }
        Check(bytes);
    } else {
        Check(std::vector<uint8_t>(data + (size > 0 ? 1 : 0), data + size));
    }
    return 0;
}
