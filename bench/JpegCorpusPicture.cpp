// Makes one source picture of the JPEG benchmark's corpus: a PNG or JPEG file cut to the
// width-to-height ratio asked for around its centre, scaled to that size and written as a
// binary PPM, which cjpeg then encodes in each of the corpus's forms.
//
// Usage: JpegCorpusPicture SOURCE WIDTH HEIGHT OUT.ppm
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SOURCE WIDTH HEIGHT OUT.ppm\n", argv[0]);
        return 2;
    }
    int width = std::atoi(argv[2]);
    int height = std::atoi(argv[3]);
    int sourceWidth = 0, sourceHeight = 0, channels = 0;
    unsigned char* source = stbi_load(argv[1], &sourceWidth, &sourceHeight, &channels, 3);
    if (source == nullptr || width <= 0 || height <= 0) {
        std::fprintf(stderr, "%s: not read\n", argv[1]);
        return 1;
    }
    // The largest centred cut of the requested ratio.
    int cutWidth = sourceWidth;
    int cutHeight = static_cast<int>(static_cast<long>(sourceWidth) * height / width);
    if (cutHeight > sourceHeight) {
        cutHeight = sourceHeight;
        cutWidth = static_cast<int>(static_cast<long>(sourceHeight) * width / height);
    }
    const unsigned char* cut =
        source + ((sourceHeight - cutHeight) / 2 * static_cast<size_t>(sourceWidth) +
                  (sourceWidth - cutWidth) / 2) *
                     3;
    std::vector<unsigned char> scaled(static_cast<size_t>(width) * height * 3);
    stbir_resize_uint8(cut, cutWidth, cutHeight, sourceWidth * 3, scaled.data(), width, height, 0,
                       3);
    stbi_image_free(source);
    std::FILE* out = std::fopen(argv[4], "wb");
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    std::fwrite(scaled.data(), 1, scaled.size(), out);
    std::fclose(out);
    return 0;
}
