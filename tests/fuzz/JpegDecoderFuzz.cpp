// The JPEG decoder on arbitrary bytes, each input in a heap block of exactly its size so that
// any read past it is a sanitizer report. The first byte steers: with bit 0 clear the rest is
// the picture; with bit 0 set the rest are XOR patches (two offset bytes and a mask each) to a valid picture from the test encoder, which
// reaches the table loading and the scan data that random bytes rarely get to, and bit 1 also
// cuts the patched picture short; bits 2 and 3 pick the entry point after the size read: a
// decode into a small fixed output at an offset, ConvertJpegToPixels or the decoder protocol,
// the last two with a buffer they allocate while the picture is small; bits 4 and 5 pick the
// picture: 4:2:0, grey with a restart marker after every MCU, 4:2:2 with one after every two,
// or 4:1:1. None may leave pool memory behind.
#include "core/Globals.h"
#include "core/Memory.h"
#include "logo/JpegDecoder.h"
#include "platform/framework/JpegDecoderStandIn.h"
#include "platform/host/Firmware.h"
#include "tests/support/FuzzPatches.h"
#include "tests/support/JpegEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

// Pictures up to this many pixels get an allocated buffer; larger ones a fixed one that is too
// small, so that a corrupt frame size costs no large allocation and zeroing per input.
constexpr UINTN ALLOCATED_PIXELS = 256 * 256;
constexpr UINTN OUTPUT_SIDE = 40;

host::Firmware& StandFirmware() {
    static host::Firmware* firmware = [] {
        auto* machine = new host::Firmware();
        SetServiceGlobals(machine->driverImageHandle(), machine->systemTable());
        return machine;
    }();
    return *firmware;
}

std::vector<uint8_t> MakeSample(JpegSampling sampling, uint16_t restartInterval) {
    RgbPicture picture(32, 16);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            uint8_t* rgb = picture.at(x, y);
            rgb[0] = static_cast<uint8_t>(x * 10);
            rgb[1] = static_cast<uint8_t>(y * 12);
            rgb[2] = static_cast<uint8_t>((x ^ y) * 9);
        }
    }
    std::vector<uint8_t> jpeg = EncodeJpeg(picture, {.sampling = sampling,
                                                     .quality = 60,
                                                     .textPosition = JpegTextPosition{16, 44},
                                                     .restartInterval = restartInterval});
    // A sample the decoder refuses would leave the patched inputs testing nothing.
    std::vector<Pixel> output(32 * 16);
    if (!DecodeJpeg(0, 0, jpeg.data(), jpeg.size(), output.data(), 32, 16)) {
        std::abort();
    }
    return jpeg;
}

const std::vector<uint8_t>& Sample(int choice) {
    static const std::vector<uint8_t> samples[] = {
        MakeSample(JpegSampling::Quarter420, 0), MakeSample(JpegSampling::Grey, 1),
        MakeSample(JpegSampling::Half422, 2), MakeSample(JpegSampling::Quarter411, 0)};
    return samples[choice];
}

void Convert(const UINT8* image, UINTN size, bool allocate) {
    std::vector<Pixel> fixed(OUTPUT_SIDE * OUTPUT_SIDE);
    Pixel* buffer = allocate ? nullptr : fixed.data();
    UINTN bufferSize = allocate ? 0 : fixed.size() * sizeof(Pixel);
    UINTN width = 0, height = 0, rowLength = 0;
    EFI_STATUS status =
        ConvertJpegToPixels(image, size, &buffer, &bufferSize, &width, &height, &rowLength);
    if (status == EFI_SUCCESS && (rowLength % 16 != 0 || rowLength < width ||
                                  bufferSize < rowLength * height * sizeof(Pixel))) {
        std::abort();
    }
    if (allocate) {
        FreeAndClear(&buffer);
    }
}

void DecodeWithProtocol(const UINT8* image, UINTN size, bool allocate) {
    std::vector<Pixel> fixed(OUTPUT_SIDE * OUTPUT_SIDE);
    Pixel* buffer = allocate ? nullptr : fixed.data();
    UINTN bufferSize = allocate ? 0 : fixed.size() * sizeof(Pixel);
    UINTN width = 0, height = 0;
    JPEG_DECODER_STATUS reason = JPEG_DECODE_OK;
    EFI_STATUS status = DecodeJpegImage(nullptr, image, static_cast<UINT32>(size), &buffer,
                                        &bufferSize, &height, &width, &reason);
    if (status == EFI_SUCCESS && (reason != JPEG_DECODE_OK || bufferSize < width * height * 4)) {
        std::abort();
    }
    if (allocate) {
        FreeAndClear(&buffer);
    }
}

void Check(const std::vector<uint8_t>& input, int entryPoint) {
    auto exact = std::make_unique<UINT8[]>(input.size());
    std::copy(input.begin(), input.end(), exact.get());
    const UINT8* image = exact.get();
    UINTN size = input.size();
    UINTN width = 0, height = 0;
    bool sized = ReadJpegSize(image, size, &width, &height);
    bool small = sized && (width + 15) * (height + 15) <= ALLOCATED_PIXELS;
    if (entryPoint == 0) {
        std::vector<Pixel> output(OUTPUT_SIDE * OUTPUT_SIDE);
        (void)DecodeJpeg(3, 5, image, size, output.data(), OUTPUT_SIDE, OUTPUT_SIDE);
    } else if (entryPoint == 1) {
        Convert(image, size, small);
    } else {
        DecodeWithProtocol(image, size, small);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Firmware& firmware = StandFirmware();
    uint64_t liveBefore = firmware.poolStats().liveAllocations;
    int entryPoint = size > 0 ? (data[0] >> 2 & 3) % 3 : 0;
    if (size > 0 && (data[0] & 1) != 0) {
        std::vector<uint8_t> bytes = Sample(data[0] >> 4 & 3);
        ApplyFuzzPatches(&bytes, data + 1, size - 1);
        if ((data[0] & 2) != 0 && size > 1) {
            bytes.resize(bytes.size() - data[size - 1] % bytes.size());
        }
        Check(bytes, entryPoint);
    } else {
        Check(std::vector<uint8_t>(data + (size > 0 ? 1 : 0), data + size), entryPoint);
    }
    if (firmware.poolStats().liveAllocations != liveBefore) {
        std::abort();
    }
    return 0;
}
