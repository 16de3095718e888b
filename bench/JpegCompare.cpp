// The PSNR and the largest difference of one decoded picture against another, both binary PPMs
// of the same size, over all three colours. Prints "inf" for identical pictures.
//
// Usage: JpegCompare OURS.ppm REFERENCE.ppm
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool ReadPpm(const char* path, int* width, int* height, std::vector<unsigned char>* rgb) {
    std::FILE* file = std::fopen(path, "rb");
    int maximum = 0;
    if (file == nullptr || std::fscanf(file, "P6 %d %d %d", width, height, &maximum) != 3 ||
        std::fgetc(file) == EOF) {
        return false;
    }
    rgb->resize(static_cast<size_t>(*width) * *height * 3);
    bool read = std::fread(rgb->data(), 1, rgb->size(), file) == rgb->size();
    std::fclose(file);
    return read;
}

} // namespace

int main(int argc, char** argv) {
    int width[2] = {}, height[2] = {};
    std::vector<unsigned char> rgb[2];
    if (argc != 3 || !ReadPpm(argv[1], &width[0], &height[0], &rgb[0]) ||
        !ReadPpm(argv[2], &width[1], &height[1], &rgb[1]) || width[0] != width[1] ||
        height[0] != height[1]) {
        std::fprintf(stderr, "usage: %s OURS.ppm REFERENCE.ppm (of one size)\n", argv[0]);
        return 2;
    }
    double squares = 0;
    int largest = 0;
    for (size_t i = 0; i < rgb[0].size(); i++) {
        int difference = std::abs(rgb[0][i] - rgb[1][i]);
        squares += static_cast<double>(difference) * difference;
        largest = difference > largest ? difference : largest;
    }
    if (squares == 0) {
        std::printf("inf 0\n");
        return 0;
    }
    double meanSquare = squares / static_cast<double>(rgb[0].size());
    std::printf("%.2f %d\n", 10 * std::log10(255.0 * 255.0 / meanSquare), largest);
    return 0;
}
