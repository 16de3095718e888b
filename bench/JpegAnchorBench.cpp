// One decode of a JPEG picture by another decoder under callgrind, for comparison with the
// firmware's: libjpeg-turbo through its TurboJPEG interface with its accurate integer transform
// and box upsampling (JSIMD_FORCENONE=1 in the environment keeps it to its plain C code), or
// stb_image, built with its SSE2 code or, as JpegAnchorBenchScalar, without. Only the decode
// is counted. With a second argument the pixels are written there as a binary PPM.
//
// Usage: JpegAnchorBench turbo|stb PICTURE.jpg [OUT.ppm]
#include <turbojpeg.h>
#include <valgrind/callgrind.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

bool DecodeWithTurbo(const std::vector<unsigned char>& jpeg, Picture* picture) {
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &picture->width, &picture->height,
                            &subsampling, &colourspace) != 0) {
        return false;
    }
    picture->rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
    CALLGRIND_TOGGLE_COLLECT;
    int result =
        tjDecompress2(handle, jpeg.data(), jpeg.size(), picture->rgb.data(), picture->width, 0,
                      picture->height, TJPF_RGB, TJFLAG_FASTUPSAMPLE | TJFLAG_ACCURATEDCT);
    CALLGRIND_TOGGLE_COLLECT;
    tjDestroy(handle);
    return result == 0;
}

bool DecodeWithStb(const std::vector<unsigned char>& jpeg, Picture* picture) {
    int channels = 0;
    CALLGRIND_TOGGLE_COLLECT;
    unsigned char* rgb = stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()),
                                               &picture->width, &picture->height, &channels, 3);
    CALLGRIND_TOGGLE_COLLECT;
    if (rgb == nullptr) {
        return false;
    }
    picture->rgb.assign(rgb, rgb + static_cast<size_t>(picture->width) * picture->height * 3);
    stbi_image_free(rgb);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s turbo|stb PICTURE.jpg [OUT.ppm]\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    Picture picture;
    bool decoded = std::strcmp(argv[1], "turbo") == 0 ? DecodeWithTurbo(jpeg, &picture)
                                                      : DecodeWithStb(jpeg, &picture);
    if (!decoded) {
        std::fprintf(stderr, "%s: not decoded\n", argv[2]);
        return 1;
    }
    std::printf("%d %d\n", picture.width, picture.height);
    if (argc == 4) {
        std::FILE* out = std::fopen(argv[3], "wb");
        std::fprintf(out, "P6\n%d %d\n255\n", picture.width, picture.height);
        std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out);
        std::fclose(out);
    }
    return 0;
}
