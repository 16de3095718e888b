// One decode of a JPEG picture under callgrind, counted alone: ConvertJpegToPixels as the logo
// display calls it, into a pixel buffer allocated beforehand so that the host pool's filling of
// fresh memory with a pattern, which firmware does not do, stays out of the count; or with
// --decode-only DecodeJpeg alone, the work other decoders are counted for. The program
// prints the picture's width, height and padded row length, and the pool bytes at peak during
// the decode beside the pixel buffer's size. With a last argument it writes the picture's pixels
// as a binary PPM there, for comparison with other decoders.
//
// Usage: JpegDecoderBench [--decode-only] PICTURE.jpg [OUT.ppm]
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/Status.h"
#include "logo/JpegDecoder.h"
#include "platform/host/Firmware.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void WritePpm(const char* path, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINTN width,
              UINTN height, UINTN rowLength) {
    std::FILE* file = std::fopen(path, "wb");
    std::fprintf(file, "P6\n%zu %zu\n255\n", static_cast<size_t>(width),
                 static_cast<size_t>(height));
    std::vector<unsigned char> row(width * 3);
    for (UINTN y = 0; y < height; y++) {
        for (UINTN x = 0; x < width; x++) {
            const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel = pixels[y * rowLength + x];
            row[x * 3] = pixel.Red;
            row[x * 3 + 1] = pixel.Green;
            row[x * 3 + 2] = pixel.Blue;
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
}

} // namespace

// ConvertJpegToPixels, or DecodeJpeg alone, into the padded buffer ConvertJpegToPixels gives.
EFI_STATUS Decode(const std::vector<UINT8>& picture, bool decodeOnly,
                  EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixels, UINTN* size, UINTN* width, UINTN* height,
                  UINTN* rowLength) {
    if (!ReadJpegSize(picture.data(), picture.size(), width, height)) {
        return EFI_UNSUPPORTED;
    }
    *rowLength = (*width + 15) / 16 * 16;
    UINTN rows = (*height + 15) / 16 * 16;
    *size = *rowLength * rows * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    *pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(*size));
    EFI_STATUS status = EFI_SUCCESS;
    CALLGRIND_TOGGLE_COLLECT;
    if (decodeOnly) {
        bool decoded = DecodeJpeg(0, 0, picture.data(), picture.size(), *pixels, *rowLength, rows);
        status = decoded ? EFI_SUCCESS : EFI_UNSUPPORTED;
    } else {
        status = ConvertJpegToPixels(picture.data(), picture.size(), pixels, size, width, height,
                                     rowLength);
    }
    CALLGRIND_TOGGLE_COLLECT;
    return status;
}

int main(int argc, char** argv) {
    bool decodeOnly = argc > 1 && std::string(argv[1]) == "--decode-only";
    argc -= decodeOnly;
    argv += decodeOnly;
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s [--decode-only] PICTURE.jpg [OUT.ppm]\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<UINT8> picture((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    host::Firmware firmware;
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
    UINTN size = 0, width = 0, height = 0, rowLength = 0;
    uint64_t poolBefore = firmware.poolStats().liveBytes;

    EFI_STATUS status = Decode(picture, decodeOnly, &pixels, &size, &width, &height, &rowLength);

    if (status != EFI_SUCCESS) {
        std::fprintf(stderr, "%s: not decoded\n", argv[1]);
        return 1;
    }
    std::printf("%zu %zu %zu %llu %zu\n", static_cast<size_t>(width), static_cast<size_t>(height),
                static_cast<size_t>(rowLength),
                static_cast<unsigned long long>(firmware.poolStats().peakBytes - poolBefore),
                static_cast<size_t>(size));
    if (argc == 3) {
        WritePpm(argv[2], pixels, width, height, rowLength);
    }
    FreeAndClear(&pixels);
    return 0;
}
