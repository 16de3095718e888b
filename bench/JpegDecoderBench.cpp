// One decode of a JPEG picture under callgrind: ConvertJpegToPixels with the buffer it
// allocates, as the logo display calls it, counted alone. The program prints the picture's
// width, height and padded row length.
//
// Usage: JpegDecoderBench PICTURE.jpg
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/Status.h"
#include "logo/JpegDecoder.h"
#include "platform/host/Firmware.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PICTURE.jpg\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<UINT8> picture((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    host::Firmware firmware;
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
    UINTN size = 0, width = 0, height = 0, rowLength = 0;

    CALLGRIND_TOGGLE_COLLECT;
    EFI_STATUS status = ConvertJpegToPixels(picture.data(), picture.size(), &pixels, &size, &width,
                                            &height, &rowLength);
    CALLGRIND_TOGGLE_COLLECT;

    if (status != EFI_SUCCESS) {
        std::fprintf(stderr, "%s: not decoded\n", argv[1]);
        return 1;
    }
    std::printf("%zu %zu %zu\n", static_cast<size_t>(width), static_cast<size_t>(height),
                static_cast<size_t>(rowLength));
    FreeAndClear(&pixels);
    return 0;
}
