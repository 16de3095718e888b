// The baseline JPEG decoder: pictures from the test encoder decoded back to their source within
// a tolerance, the demo board's logo against a reference decoder's output, the table layouts
// and output placement the logo display relies on, the Huffman, bit-reader and transform
// stages on hand-made input, and truncated, corrupted and out-of-profile pictures refused
// cleanly.
#include "logo/JpegDecoder.h"

#include "core/Memory.h"
#include "efi/Status.h"
#include "logo/JpegHuffman.h"
#include "logo/JpegIdct.h"
#include "logo/JpegMarkers.h"
#include "tests/support/HostTest.h"
#include "tests/support/JpegEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

// A picture in a heap block of exactly its size, so that any read past its end is a sanitizer
// report.
class ExactCopy {
public:
    // An empty picture still gets a one-byte block while size() reports 0, so a zero length
    // reaches the decoder together with a pointer that is not null.
    explicit ExactCopy(const Bytes& bytes)
        : bytes_(std::make_unique<UINT8[]>(std::max<size_t>(bytes.size(), 1))),
          size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), bytes_.get());
    }
    // The pointer is valid only while this object lives, so callers keep the ExactCopy in a local
    // variable across the call that reads it.
    const UINT8* data() const { return bytes_.get(); }
    UINTN size() const { return size_; }

private:
    std::unique_ptr<UINT8[]> bytes_;
    UINTN size_;
};

// What one conversion gave back. After a failure pixels is empty, so a test asserts on status
// before it calls at().
struct Decoded {
    EFI_STATUS status = EFI_SUCCESS;
    UINTN width = 0;
    UINTN height = 0;
    // Counted in pixels, not bytes, and often more than width: a picture 17 pixels wide has rows
    // of 32.
    UINTN rowLength = 0;
    // Counted in bytes and including the padding: 32 x 16 pixels of 4 bytes give 2048.
    UINTN bufferSize = 0;
    std::vector<Pixel> pixels;

    // Steps by rowLength, so with a width of 17 the pixel (0, 1) is at index 32. The padding
    // columns and rows can be read this way too; nothing checks the range.
    const Pixel& at(UINTN x, UINTN y) const { return pixels[y * rowLength + x]; }
};

// ConvertJpegToPixels with a buffer it allocates; a failure must leave no buffer behind.
Decoded Convert(const Bytes& jpeg) {
    ExactCopy image(jpeg);
    Decoded decoded;
    // A null buffer asks ConvertJpegToPixels to allocate one of the size it needs; a buffer that
    // is not null would be used as the caller's own.
    Pixel* buffer = nullptr;
    decoded.status = ConvertJpegToPixels(image.data(), image.size(), &buffer, &decoded.bufferSize,
                                         &decoded.width, &decoded.height, &decoded.rowLength);
    if (decoded.status != EFI_SUCCESS) {
        EXPECT_EQ(buffer, nullptr);
        return decoded;
    }
    // The size comes back in bytes, hence the division. The pixels have to be copied out before
    // the pool buffer is released on the next line.
    decoded.pixels.assign(buffer, buffer + decoded.bufferSize / sizeof(Pixel));
    FreeAndClear(&buffer);
    return decoded;
}

// Runs the marker stage alone. Scan data is not decoded here, so comparing this result with that
// of Convert tells a refused header from a refused scan.
JpegResult Scan(const Bytes& jpeg) {
    ExactCopy image(jpeg);
    // One static instance serves every call, so a scan starts with whatever the previous one left
    // in it. Only the result code leaves this function.
    static JpegHeaders headers;
    return ScanJpegMarkers(image.data(), image.size(), &headers);
}

// Colour ramps of a few levels per pixel, gentle enough that 4:2:0 sampling loses little, with
// saturated corners where the colour conversion clamps.
RgbPicture TestPicture(int width, int height) {
    RgbPicture picture(width, height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t* rgb = picture.at(x, y);
            // The clamp works on an int, before the narrowing: at x = 79 the sum is 257 and
            // becomes 255, where a bare cast would wrap to 1. Red saturates from that column on,
            // green from row 54.
            rgb[0] = static_cast<uint8_t>(std::clamp(20 + 3 * x, 0, 255));
            rgb[1] = static_cast<uint8_t>(std::clamp(40 + 4 * y, 0, 255));
            // Falls towards zero in both directions: on row 0 it reaches 0 at x = 115 and would be
            // negative from 116 on.
            rgb[2] = static_cast<uint8_t>(std::clamp(230 - 2 * x - 3 * y, 0, 255));
        }
    }
    return picture;
}

// A flat picture has nothing but DC in its blocks, so a decoded pixel can differ from the source
// only through quantization of that one value, the transform and the colour conversion. That
// permits narrow tolerances and the same expected colour at every position.
RgbPicture Uniform(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    RgbPicture picture(width, height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t* rgb = picture.at(x, y);
            rgb[0] = red;
            rgb[1] = green;
            rgb[2] = blue;
        }
    }
    return picture;
}

// The picture as a grey encoding keeps it: red = green = blue = JFIF's Y.
RgbPicture Luminance(const RgbPicture& source) {
    RgbPicture grey = source;
    for (size_t at = 0; at < grey.rgb.size(); at += 3) {
        const uint8_t* rgb = &source.rgb[at];
        double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        std::fill_n(&grey.rgb[at], 3, static_cast<uint8_t>(std::lround(y)));
    }
    return grey;
}

// Errors in levels of 0 to 255, taken per colour channel rather than per pixel.
struct Difference {
    int largest = 0;
    double mean = 0;
};

// Walks the source's width and height, so padding columns and rows of the decoded buffer do not
// count. The picture must have decoded successfully and be at least as large as the source,
// because at() does not check.
Difference Compare(const RgbPicture& source, const Decoded& decoded) {
    Difference difference;
    long total = 0;
    for (int y = 0; y < source.height; y++) {
        for (int x = 0; x < source.width; x++) {
            const uint8_t* rgb = source.at(x, y);
            const Pixel& pixel = decoded.at(x, y);
            // The bytes are promoted to int, so a difference may be negative before abs. The
            // pixel's fields are named because a BLT pixel stores blue first, whereas the source
            // stores red first.
            int channels[3] = {std::abs(rgb[0] - pixel.Red), std::abs(rgb[1] - pixel.Green),
                               std::abs(rgb[2] - pixel.Blue)};
            for (int channel : channels) {
                difference.largest = std::max(difference.largest, channel);
                total += channel;
            }
        }
    }
    // Three channels per pixel: a single pixel off by 1, 2 and 3 gives a mean of 2.
    difference.mean = static_cast<double>(total) / (3.0 * source.width * source.height);
    return difference;
}

// Tests that go through the whole decoder, with its pool allocations, use this fixture; the stage
// tests further down need no firmware and do without it.
class JpegDecoderTest : public HostTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the leak expectation is placed on the firmware
        // environment it prepares.
        HostTest::SetUp();
        ExpectNoLeaks();
    }
};

// One picture to encode and decode, with the bounds its errors must keep. The bounds for 4:2:0 are
// wider because four neighbouring pixels share one chroma sample there.
struct RoundTripCase {
    const char* name;
    int width;
    int height;
    JpegSampling sampling;
    int quality;
    int largestError;
    double meanError;
};

TEST_F(JpegDecoderTest, DecodesEncodedPicturesCloseToTheirSource) {
    const RoundTripCase cases[] = {
        {"4:4:4 one block", 8, 8, JpegSampling::Full444, 100, 3, 0.6},
        {"4:4:4 odd size", 33, 20, JpegSampling::Full444, 100, 3, 0.6},
        {"4:4:4 quality 90", 64, 48, JpegSampling::Full444, 90, 6, 1.0},
        {"4:2:2 odd size", 35, 13, JpegSampling::Half422, 100, 8, 1.7},
        {"4:4:0 odd size", 13, 35, JpegSampling::Half440, 100, 8, 1.7},
        {"4:2:0 one MCU", 16, 16, JpegSampling::Quarter420, 100, 8, 1.8},
        {"4:2:0 17 x 9", 17, 9, JpegSampling::Quarter420, 100, 8, 1.8},
        {"4:2:0 logo size", 160, 64, JpegSampling::Quarter420, 90, 10, 1.8},
        {"4:1:1 odd size", 41, 10, JpegSampling::Quarter411, 100, 10, 2.1},
        {"grey one block", 8, 8, JpegSampling::Grey, 100, 1, 0.5},
        {"grey odd size", 30, 19, JpegSampling::Grey, 90, 3, 0.8},
    };
    for (const RoundTripCase& row : cases) {
        SCOPED_TRACE(row.name);
        RgbPicture source = TestPicture(row.width, row.height);
        Decoded decoded =
            Convert(EncodeJpeg(source, {.sampling = row.sampling, .quality = row.quality}));
        ASSERT_EQ(decoded.status, EFI_SUCCESS);
        EXPECT_EQ(decoded.width, UINTN(row.width));
        EXPECT_EQ(decoded.height, UINTN(row.height));
        bool grey = row.sampling == JpegSampling::Grey;
        Difference difference = Compare(grey ? Luminance(source) : source, decoded);
        EXPECT_LE(difference.largest, row.largestError);
        EXPECT_LE(difference.mean, row.meanError);
    }
}

// Saturated 8 x 8 tiles, each filling whole luminance blocks: a chroma sample taken from the
// wrong quarter of a 4:2:0 MCU, or a swapped component, shows as a wrong colour at once.
TEST_F(JpegDecoderTest, KeepsTheColourOfEveryTile) {
    const uint8_t colours[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                                  {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    RgbPicture source(32, 32);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            // Picks a colour per 8 x 8 tile. Tile rows start with colours 0, 4, 1 and 5; without
            // the y / 16 term the lower two would repeat the upper two, and an MCU row drawn from
            // the wrong place could go unseen. The top-left 4:2:0 MCU holds red, green, cyan and
            // magenta.
            const uint8_t* colour = colours[(y / 8 * 4 + x / 8 + y / 16) % 8];
            std::copy(colour, colour + 3, source.at(x, y));
        }
    }
    // The tile edges fall on even columns and rows, so a 2 x 2 chroma sample never straddles two
    // colours and 4:2:0 can be held to the same bounds as 4:4:4.
    for (JpegSampling sampling : {JpegSampling::Full444, JpegSampling::Quarter420}) {
        SCOPED_TRACE(sampling == JpegSampling::Full444 ? "4:4:4" : "4:2:0");
        Decoded decoded = Convert(EncodeJpeg(source, {.sampling = sampling, .quality = 100}));
        ASSERT_EQ(decoded.status, EFI_SUCCESS);
        Difference difference = Compare(source, decoded);
        EXPECT_LE(difference.largest, 12);
        EXPECT_LE(difference.mean, 2.0);
    }
}

// A file that cannot be opened gives an empty result rather than an error, so the caller has to
// check for that.
Bytes ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// FNV-1a over the red, green and blue bytes of every pixel of the picture, row after row.
uint64_t PixelDigest(const Decoded& decoded) {
    uint64_t digest = 0xcbf29ce484222325;
    for (UINTN y = 0; y < decoded.height; y++) {
        for (UINTN x = 0; x < decoded.width; x++) {
            const Pixel& pixel = decoded.at(x, y);
            for (uint8_t byte : {pixel.Red, pixel.Green, pixel.Blue}) {
                digest = (digest ^ byte) * 0x100000001b3;
            }
        }
    }
    return digest;
}

// The demo board's logo is 4:2:0 with a "COL$" comment before its tables. The reference is the
// mean colour of each 16 x 16 MCU as libjpeg's integer decoder gives it with chroma replicated
// rather than interpolated, as this decoder does, and the digest of every pixel it gives: the
// decoder's pixels are exactly that library's.
TEST_F(JpegDecoderTest, DecodesTheDemoLogoAsAReferenceDecoderDoes) {
    const uint8_t reference[4][10][3] = {{{18, 27, 68},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {18, 27, 68}},
                                         {{16, 24, 63},
                                          {37, 40, 73},
                                          {66, 64, 84},
                                          {62, 60, 82},
                                          {69, 66, 86},
                                          {43, 45, 74},
                                          {58, 58, 81},
                                          {72, 69, 87},
                                          {16, 24, 63},
                                          {16, 24, 63}},
                                         {{16, 24, 63},
                                          {35, 39, 71},
                                          {62, 61, 82},
                                          {54, 53, 80},
                                          {50, 51, 77},
                                          {41, 43, 74},
                                          {56, 55, 80},
                                          {65, 64, 84},
                                          {16, 24, 63},
                                          {16, 24, 63}},
                                         {{18, 27, 68},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {19, 30, 72},
                                          {18, 27, 68}}};
    Bytes logo = ReadFile(std::string(BOOTMGR_SOURCE_DIR) + "/boards/demo/logo.jpg");
    ASSERT_FALSE(logo.empty());
    Decoded decoded = Convert(logo);
    ASSERT_EQ(decoded.status, EFI_SUCCESS);
    EXPECT_EQ(decoded.width, 160u);
    EXPECT_EQ(decoded.height, 64u);
    EXPECT_EQ(decoded.rowLength, 160u);
    EXPECT_EQ(decoded.bufferSize, 160u * 64 * 4);
    for (UINTN mcuRow = 0; mcuRow < 4; mcuRow++) {
        for (UINTN mcuColumn = 0; mcuColumn < 10; mcuColumn++) {
            SCOPED_TRACE("MCU " + std::to_string(mcuColumn) + ", " + std::to_string(mcuRow));
            int sums[3] = {};
            for (UINTN i = 0; i < 256; i++) {
                const Pixel& pixel = decoded.at(mcuColumn * 16 + i % 16, mcuRow * 16 + i / 16);
                sums[0] += pixel.Red;
                sums[1] += pixel.Green;
                sums[2] += pixel.Blue;
            }
            for (int channel = 0; channel < 3; channel++) {
                EXPECT_NEAR(sums[channel] / 256.0, reference[mcuRow][mcuColumn][channel], 0.5);
            }
        }
    }
    EXPECT_EQ(PixelDigest(decoded), 0x1a1e781458427ca4u);
}

// One small picture of each kind the decoder takes, 37 x 21 so that every layout ends in a
// partial MCU, against the digest of the pixels the benchmark's reference decoder gives for the
// same bytes with its accurate integer transform and box upsampling: the same pixels, to the
// level.
TEST_F(JpegDecoderTest, DecodesEveryKindAsTheReferenceLibraryDoes) {
    struct KindCase {
        const char* name;
        JpegSampling sampling;
        uint16_t restartInterval;
        uint64_t digest;
    };
    const KindCase cases[] = {
        {"4:4:4", JpegSampling::Full444, 0, 0xe37452e9ab982af1},
        {"4:2:2", JpegSampling::Half422, 0, 0x25e415719321deb7},
        {"4:4:0", JpegSampling::Half440, 0, 0xf3cbe275f2d9ca15},
        {"4:2:0", JpegSampling::Quarter420, 0, 0xc0e8458eea1d30eb},
        {"4:1:1", JpegSampling::Quarter411, 0, 0x296d9fe86d8f312d},
        {"grey", JpegSampling::Grey, 0, 0x88ed449954c70d0a},
        {"4:2:0, restart every 3 MCUs", JpegSampling::Quarter420, 3, 0xc0e8458eea1d30eb},
        {"grey, restart every MCU", JpegSampling::Grey, 1, 0x88ed449954c70d0a},
    };
    for (const KindCase& row : cases) {
        SCOPED_TRACE(row.name);
        Decoded decoded = Convert(EncodeJpeg(
            TestPicture(37, 21),
            {.sampling = row.sampling, .quality = 85, .restartInterval = row.restartInterval}));
        ASSERT_EQ(decoded.status, EFI_SUCCESS);
        EXPECT_EQ(PixelDigest(decoded), row.digest);
    }
}

// Y 128 with Cb = Cr = 0 comes out as R = G = B = 128 exactly.
TEST_F(JpegDecoderTest, MidGreyDecodesToExactly128) {
    for (JpegSampling sampling : {JpegSampling::Full444, JpegSampling::Quarter420}) {
        SCOPED_TRACE(sampling == JpegSampling::Full444 ? "4:4:4" : "4:2:0");
        // JPEG subtracts 128 from each sample before the transform, so this picture has only zero
        // coefficients. Quantization cannot change a zero, which is why no quality is given and an
        // exact match can be demanded.
        Decoded decoded =
            Convert(EncodeJpeg(Uniform(24, 20, 128, 128, 128), {.sampling = sampling}));
        ASSERT_EQ(decoded.status, EFI_SUCCESS);
        for (UINTN y = 0; y < 20; y++) {
            for (UINTN x = 0; x < 24; x++) {
                const Pixel& pixel = decoded.at(x, y);
                // An assertion rather than an expectation, so that a systematic error is reported
                // once and not for all 480 pixels.
                ASSERT_TRUE(pixel.Red == 128 && pixel.Green == 128 && pixel.Blue == 128)
                    << "pixel " << x << ", " << y;
            }
        }
    }
}

// Each channel has to be within the tolerance on its own. The reserved byte is ignored; tests that
// care about it check it separately.
bool Near(const Pixel& pixel, int red, int green, int blue, int tolerance) {
    return std::abs(pixel.Red - red) <= tolerance && std::abs(pixel.Green - green) <= tolerance &&
           std::abs(pixel.Blue - blue) <= tolerance;
}

// Two MCUs across and one MCU row fill the 32 x 16 buffer; what the encoder repeated past the
// width and height lands in the padding columns and rows.
TEST_F(JpegDecoderTest, A17By9PictureFillsTwoMcusOfAPaddedBuffer) {
    Decoded decoded = Convert(EncodeJpeg(Uniform(17, 9, 30, 160, 90),
                                         {.sampling = JpegSampling::Quarter420, .quality = 100}));
    ASSERT_EQ(decoded.status, EFI_SUCCESS);
    EXPECT_EQ(decoded.width, 17u);
    EXPECT_EQ(decoded.height, 9u);
    EXPECT_EQ(decoded.rowLength, 32u);
    // The loops below read all 512 pixels of the padded buffer, so a smaller one has to end the
    // test here.
    ASSERT_EQ(decoded.bufferSize, 32u * 16 * 4);
    for (UINTN y = 0; y < 16; y++) {
        for (UINTN x = 0; x < 32; x++) {
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
            EXPECT_TRUE(Near(decoded.at(x, y), 30, 160, 90, 4));
        }
    }
}

// The fields are blue, green, red and reserved, in that order. The values differ from zeroed
// memory and lie far from the colours drawn over them, so an untouched pixel is recognisable.
constexpr Pixel BACKGROUND = {1, 2, 3, 0xAB};

// Compares all four bytes, so a write to the reserved byte alone also counts as drawing.
bool IsBackground(const Pixel& pixel) {
    return std::memcmp(&pixel, &BACKGROUND, sizeof(Pixel)) == 0;
}

// The top-left pixel goes to (x, y); columns and rows beyond the output are dropped, and the
// reserved byte of a drawn pixel is left as it was.
TEST_F(JpegDecoderTest, DecodeJpegPlacesThePictureAndClipsItToTheOutput) {
    ExactCopy image(EncodeJpeg(Uniform(16, 16, 200, 100, 50), {.quality = 100}));
    std::vector<Pixel> output(20 * 10, BACKGROUND);
    // With the corner at (10, 3), picture columns 0 to 9 land in output columns 10 to 19 and
    // picture rows 0 to 6 in output rows 3 to 9; the other six columns and nine rows are clipped.
    ASSERT_TRUE(DecodeJpeg(10, 3, image.data(), image.size(), output.data(), 20, 10));
    for (UINTN y = 0; y < 10; y++) {
        for (UINTN x = 0; x < 20; x++) {
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
            const Pixel& pixel = output[y * 20 + x];
            // Everything left of the corner or above it must stay as it was. Clipped columns that
            // ran on into the next output row would show up here.
            if (x < 10 || y < 3) {
                EXPECT_TRUE(IsBackground(pixel));
                continue;
            }
            EXPECT_TRUE(Near(pixel, 200, 100, 50, 4));
            EXPECT_EQ(pixel.Reserved, 0xAB);
        }
    }
    std::vector<Pixel> untouched(20 * 10, BACKGROUND);
    // Four below the largest UINTN: adding 5 wraps to 0, so a decoder that compared the wrapped
    // sum with the output size would draw picture pixel (5, 5) at (0, 0).
    UINTN far = ~UINTN{0} - 4;
    // A picture that lies wholly outside the output still counts as decoded.
    EXPECT_TRUE(DecodeJpeg(far, far, image.data(), image.size(), untouched.data(), 20, 10));
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), IsBackground));
}

// Both DQT tables in one segment, all four DHT tables in one segment, or both: the same pixels.
TEST_F(JpegDecoderTest, TablesInOneSegmentDecodeLikeOneSegmentPerTable) {
    RgbPicture source = TestPicture(40, 24);
    JpegEncoderOptions separate = {.sampling = JpegSampling::Quarter420};
    // The layout with one segment per table serves as the yardstick, so the test compares the
    // decoder with itself and needs no tolerance.
    Decoded expected = Convert(EncodeJpeg(source, separate));
    ASSERT_EQ(expected.status, EFI_SUCCESS);
    struct Layout {
        const char* name;
        bool oneQuantizationSegment;
        bool oneHuffmanSegment;
    };
    for (const Layout& layout : {Layout{"one DQT", true, false}, Layout{"one DHT", false, true},
                                 Layout{"one of each", true, true}}) {
        SCOPED_TRACE(layout.name);
        // Starts from the same options each time, so that nothing but the grouping of the tables
        // differs from the yardstick.
        JpegEncoderOptions options = separate;
        options.oneQuantizationSegment = layout.oneQuantizationSegment;
        options.oneHuffmanSegment = layout.oneHuffmanSegment;
        Decoded decoded = Convert(EncodeJpeg(source, options));
        ASSERT_EQ(decoded.status, EFI_SUCCESS);
        // Compares the raw bytes of the whole buffer, padding and reserved bytes included.
        EXPECT_EQ(std::memcmp(decoded.pixels.data(), expected.pixels.data(),
                              expected.pixels.size() * sizeof(Pixel)),
                  0);
    }
}

// Offset of the frame header's sampling byte of a component, from the SOF0 marker.
size_t SamplingOffset(const Bytes& jpeg, int component) {
    // After the two marker bytes come length (2), precision (1), height (2), width (2) and
    // component count (1), then three bytes per component: identifier, sampling, table. The first
    // sampling byte is thus at 2 + 9 = 11 and the third at 17. The picture must have an SOF0
    // marker, since the optional is dereferenced unchecked.
    return *FindJpegMarker(jpeg, 0xC0) + 2 + 9 + 3 * component;
}

// Sampling whose factors do not widen to pixels by 1, 2 or 4, or MCUs of more than 10 blocks,
// are refused before anything is drawn: neither the caller's output nor a buffer is touched.
TEST_F(JpegDecoderTest, RefusesSamplingItDoesNotHandle) {
    struct SamplingCase {
        const char* name;
        uint8_t sampling[3];
    };
    const SamplingCase cases[] = {{"luminance 3 x 1", {0x31, 0x11, 0x11}},
                                  {"luminance 4 x 4, 18 blocks", {0x44, 0x11, 0x11}},
                                  {"all 2 x 2 but Cr 4 x 2, 16 blocks", {0x22, 0x22, 0x42}},
                                  {"a zero factor", {0x10, 0x11, 0x11}},
                                  {"a factor of 5", {0x51, 0x11, 0x11}},
                                  {"Cb 3 x 1 under luminance 2 x 1", {0x21, 0x31, 0x11}}};
    Bytes base = EncodeJpeg(TestPicture(24, 16));
    for (const SamplingCase& row : cases) {
        SCOPED_TRACE(row.name);
        Bytes jpeg = base;
        for (int component = 0; component < 3; component++) {
            jpeg[SamplingOffset(jpeg, component)] = row.sampling[component];
        }
        EXPECT_EQ(Scan(jpeg), JPEG_RESULT_UNSUPPORTED);
        ExactCopy image(jpeg);
        std::vector<Pixel> output(32 * 16, BACKGROUND);
        EXPECT_FALSE(DecodeJpeg(0, 0, image.data(), image.size(), output.data(), 32, 16));
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), IsBackground));
        EXPECT_EQ(Convert(jpeg).status, EFI_UNSUPPORTED);
    }
}

TEST_F(JpegDecoderTest, ConvertJpegToPixelsUsesTheCallersBufferOrAsksForALargerOne) {
    ExactCopy image(EncodeJpeg(Uniform(20, 10, 40, 80, 120), {.quality = 100}));
    // 20 x 10 rounds up to whole 16 x 16 MCUs: 32 x 16 = 512 pixels, or 2048 bytes.
    const UINTN needed = 32 * 16 * sizeof(Pixel);
    // One pixel short, at 2044 bytes, to hit the exact limit of the size check.
    std::vector<Pixel> small(needed / sizeof(Pixel) - 1, BACKGROUND);
    Pixel* buffer = small.data();
    UINTN size = small.size() * sizeof(Pixel);
    UINTN width = 0, height = 0, rowLength = 0;
    EXPECT_EQ(ConvertJpegToPixels(image.data(), image.size(), &buffer, &size, &width, &height,
                                  &rowLength),
              EFI_BUFFER_TOO_SMALL);
    // The refusal replaces the size with the one needed and fills in the dimensions too, so a
    // caller can allocate and try again.
    EXPECT_EQ(size, needed);
    EXPECT_EQ(width, 20u);
    EXPECT_EQ(height, 10u);
    EXPECT_EQ(rowLength, 32u);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), IsBackground));

    // Eight pixels more than needed show what happens to the part of a caller's buffer that the
    // picture does not use.
    std::vector<Pixel> large(needed / sizeof(Pixel) + 8, BACKGROUND);
    buffer = large.data();
    // Has to be set again, because the refused call overwrote it with the needed size.
    size = large.size() * sizeof(Pixel);
    ASSERT_EQ(ConvertJpegToPixels(image.data(), image.size(), &buffer, &size, &width, &height,
                                  &rowLength),
              EFI_SUCCESS);
    EXPECT_EQ(buffer, large.data());
    // On success the caller's size is left alone: it stays at 2080 bytes and is not reduced to the
    // 2048 in use.
    EXPECT_EQ(size, large.size() * sizeof(Pixel));
    EXPECT_TRUE(Near(large[0], 40, 80, 120, 4));
    EXPECT_EQ(large[0].Reserved, 0) << "the buffer is zeroed before the picture is drawn";
    // Zeroing and drawing both stop at the needed size, so the surplus keeps its contents.
    EXPECT_TRUE(std::all_of(large.begin() + needed / sizeof(Pixel), large.end(), IsBackground));
}

TEST_F(JpegDecoderTest, ConvertJpegToPixelsRefusesMissingArgumentsAndShortMemory) {
    ExactCopy image(EncodeJpeg(Uniform(8, 8, 0, 0, 0)));
    Pixel* buffer = nullptr;
    UINTN size = 0, width = 0, height = 0, rowLength = 0;
    const UINT8* data = image.data();
    UINTN length = image.size();
    // Each call leaves out one output argument and keeps the rest valid, so that every check is
    // tested by itself.
    EXPECT_EQ(ConvertJpegToPixels(data, length, nullptr, &size, &width, &height, &rowLength),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(ConvertJpegToPixels(data, length, &buffer, nullptr, &width, &height, &rowLength),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(ConvertJpegToPixels(data, length, &buffer, &size, nullptr, &height, &rowLength),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(ConvertJpegToPixels(data, length, &buffer, &size, &width, nullptr, &rowLength),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(ConvertJpegToPixels(data, length, &buffer, &size, &width, &height, nullptr),
              EFI_INVALID_PARAMETER);
    // A missing picture is reported like one that cannot be decoded, not as a bad argument.
    EXPECT_EQ(ConvertJpegToPixels(nullptr, length, &buffer, &size, &width, &height, &rowLength),
              EFI_UNSUPPORTED);
    // Makes the very next allocation fail. It comes after the argument checks so that those run
    // with memory available and their status can have only one cause.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(ConvertJpegToPixels(data, length, &buffer, &size, &width, &height, &rowLength),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(buffer, nullptr);
}

// The scan data replaced by `data`, the end-of-image marker kept.
Bytes WithScanData(const Bytes& jpeg, const Bytes& data) {
    // The SOS marker takes 2 bytes and the header of a three-component scan 12: length (2),
    // component count (1), two bytes for each component (6) and three closing parameters. The
    // entropy-coded data begins after these 14.
    size_t start = *FindJpegMarker(jpeg, 0xDA) + 14;
    Bytes changed(jpeg.begin(), jpeg.begin() + start);
    changed.insert(changed.end(), data.begin(), data.end());
    // The copy ended before the old scan data and took no end marker along. Without a new one the
    // marker stage would refuse the picture and the scan would never be tried.
    changed.insert(changed.end(), {0xFF, 0xD9});
    return changed;
}

// A scan that breaks off is a failure of DecodeJpeg, and the buffer ConvertJpegToPixels
// allocated goes back to the pool. What a broken scan left in the decoder does not reach the
// next picture.
TEST_F(JpegDecoderTest, RefusesScanDataThatDoesNotDecode) {
    Bytes jpeg = EncodeJpeg(TestPicture(32, 32), {.sampling = JpegSampling::Quarter420});
    Decoded expected = Convert(jpeg);
    ASSERT_EQ(expected.status, EFI_SUCCESS);
    size_t start = *FindJpegMarker(jpeg, 0xDA) + 14;
    struct ScanCase {
        const char* name;
        Bytes data;
    };
    const ScanCase cases[] = {
        {"no data", {}},
        {"half the data", Bytes(jpeg.begin() + start, jpeg.begin() + (start + jpeg.size()) / 2)},
        {"ones that match no code", Bytes(64, 0xFF)},
        {"stuffed ones", {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
        {"a restart marker", {0xFF, 0xD0}},
    };
    for (const ScanCase& row : cases) {
        SCOPED_TRACE(row.name);
        Bytes broken = WithScanData(jpeg, row.data);
        EXPECT_EQ(Scan(broken), JPEG_RESULT_OK);
        ExactCopy image(broken);
        std::vector<Pixel> output(32 * 32);
        EXPECT_FALSE(DecodeJpeg(0, 0, image.data(), image.size(), output.data(), 32, 32));
        EXPECT_EQ(Convert(broken).status, EFI_UNSUPPORTED);
        Decoded again = Convert(jpeg);
        ASSERT_EQ(again.status, EFI_SUCCESS);
        EXPECT_EQ(std::memcmp(again.pixels.data(), expected.pixels.data(),
                              expected.pixels.size() * sizeof(Pixel)),
                  0);
    }
}

TEST_F(JpegDecoderTest, RefusesEveryTruncation) {
    Bytes jpeg = EncodeJpeg(TestPicture(24, 24), {.sampling = JpegSampling::Quarter420,
                                                  .quality = 75,
                                                  .textPosition = JpegTextPosition{16, 44}});
    // Runs from the empty picture to one that lacks only its final byte. Every such prefix has
    // lost the complete end-of-image marker, which alone is enough to make it corrupt.
    for (size_t length = 0; length < jpeg.size(); length++) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes truncated(jpeg.begin(), jpeg.begin() + length);
        // Assertions end the loop at the first bad length, which keeps one fault from being
        // reported for every length after it.
        ASSERT_EQ(Scan(truncated), JPEG_RESULT_CORRUPT);
        ASSERT_EQ(Convert(truncated).status, EFI_UNSUPPORTED);
    }
}

// The scan data cut at every length, with the end-of-image marker after it: the picture is
// refused, as a bit past the cut is needed for the last block, and nothing past the picture's
// size is read. Restart intervals and grey take their own ways through the data.
TEST_F(JpegDecoderTest, RefusesScanDataCutAtEveryLength) {
    const JpegEncoderOptions forms[] = {
        {.sampling = JpegSampling::Quarter420, .quality = 75},
        {.sampling = JpegSampling::Half422, .quality = 90, .restartInterval = 1},
        {.sampling = JpegSampling::Grey, .quality = 50, .restartInterval = 2}};
    for (const JpegEncoderOptions& form : forms) {
        Bytes jpeg = EncodeJpeg(TestPicture(40, 24), form);
        size_t sos = *FindJpegMarker(jpeg, 0xDA);
        size_t start = sos + 2 + (static_cast<size_t>(jpeg[sos + 2]) << 8 | jpeg[sos + 3]);
        ASSERT_EQ(Convert(jpeg).status, EFI_SUCCESS);
        for (size_t cut = start; cut < jpeg.size() - 2; cut++) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
            truncated.insert(truncated.end(), {0xFF, 0xD9});
            ASSERT_EQ(Convert(truncated).status, EFI_UNSUPPORTED);
        }
    }
}

// A changed header byte either still describes a picture, which then decodes into a buffer of
// the size reported, or is refused; it never reads outside the picture.
TEST_F(JpegDecoderTest, FlippingAnyHeaderByteGivesAPictureOrAClearRefusal) {
    Bytes jpeg = EncodeJpeg(TestPicture(24, 16), {.sampling = JpegSampling::Quarter420,
                                                  .quality = 50,
                                                  .textPosition = JpegTextPosition{3, 4}});
    // Covers the SOS header as well; the scan data after it is left as encoded.
    size_t headerEnd = *FindJpegMarker(jpeg, 0xDA) + 14;
    for (size_t at = 0; at < headerEnd; at++) {
        // The masks flip the lowest bit, the lowest bit of the high half, the top bit and the
        // whole byte. Many header bytes pack two 4-bit fields, so both halves get changed.
        for (uint8_t mask : {0x01, 0x10, 0x80, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(mask));
            Bytes flipped = jpeg;
            flipped[at] ^= mask;
            Decoded decoded = Convert(flipped);
            // A flipped size may describe a far larger picture, such as 32784 rows instead of 16.
            // That runs out of scan data and has to end as unsupported, not as some other status.
            ASSERT_TRUE(decoded.status == EFI_SUCCESS || decoded.status == EFI_UNSUPPORTED);
            if (decoded.status == EFI_SUCCESS) {
                // Rows are padded to 16 pixels whatever the sampling, so this holds even where the
                // flip changed the sampling factors.
                ASSERT_EQ(decoded.rowLength % 16, 0u);
                ASSERT_GE(decoded.rowLength, decoded.width);
                // The height rounds up in the same way: 16 rows stay 16 and 17 become 32.
                ASSERT_EQ(decoded.bufferSize,
                          decoded.rowLength * ((decoded.height + 15) / 16 * 16) * sizeof(Pixel));
            }
        }
    }
}

// Writes a big-endian 16-bit value.
void Put16(Bytes& jpeg, size_t at, uint16_t value) {
    // 0xFFF0 is stored as 0xFF, 0xF0. The value is written over existing bytes; the vector does
    // not grow.
    jpeg[at] = static_cast<uint8_t>(value >> 8);
    jpeg[at + 1] = static_cast<uint8_t>(value);
}

// Offset from the n-th marker `code` (counting from 0) of a picture with one segment per table.
size_t MarkerOffset(const Bytes& jpeg, uint8_t code, int nth = 0) {
    // Finds the first segment of this kind only; the loop below walks on from there and needs the
    // further ones to follow directly, as the test encoder lays them out.
    size_t at = *FindJpegMarker(jpeg, code);
    for (; nth > 0; nth--) {
        // A segment's length counts its own two bytes but not the marker, hence the extra 2. A DQT
        // segment with one 8-bit table has length 67, so the next segment starts 69 bytes on.
        at += 2 + (static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return at;
}

// The n-th segment of that marker inserted once more before itself.
void RepeatSegment(Bytes& jpeg, uint8_t code) {
    size_t at = MarkerOffset(jpeg, code);
    size_t length = 2 + (static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    // A separate copy is needed, because a vector must not be given a range of its own elements to
    // insert.
    Bytes segment(jpeg.begin() + at, jpeg.begin() + at + length);
    jpeg.insert(jpeg.begin() + at, segment.begin(), segment.end());
}

// The change edits a fresh copy of a valid picture in place; expected is the marker stage's
// verdict on the result.
struct MalformedCase {
    const char* name;
    std::function<void(Bytes&)> change;
    JpegResult expected;
};

// The picture's segments in order: SOI, APP0, DQT 0, DQT 1, SOF0, DHT DC 0, DHT AC 0, DHT DC 1,
// DHT AC 1, SOS; offsets below count from a segment's marker.
TEST_F(JpegDecoderTest, RefusesMalformedHeaders) {
    // Broken structure is corrupt; a well-formed picture outside the decoder's profile is
    // unsupported. A DQT length of 40 is short of the 67 one table takes, and 14 for SOF0 is short
    // of 8 + 3 x 3 = 17, while 8 is exactly right for a scan of one component and so is
    // unsupported. In a DHT, offset 4 is class and identifier and 5 to 20 are the counts; in SOF0,
    // 4 is precision, 5 height, 7 width and 9 the component count.
    const MalformedCase cases[] = {
        {"APP0 length past the end", [](Bytes& j) { Put16(j, MarkerOffset(j, 0xE0) + 2, 0xFFF0); },
         JPEG_RESULT_CORRUPT},
        {"DQT length past the end", [](Bytes& j) { Put16(j, MarkerOffset(j, 0xDB) + 2, 0xFFF0); },
         JPEG_RESULT_CORRUPT},
        {"DQT length below its own field", [](Bytes& j) { Put16(j, MarkerOffset(j, 0xDB) + 2, 1); },
         JPEG_RESULT_CORRUPT},
        {"DQT table cut short by its length",
         [](Bytes& j) { Put16(j, MarkerOffset(j, 0xDB, 1) + 2, 40); }, JPEG_RESULT_CORRUPT},
        {"SOF0 length past the end", [](Bytes& j) { Put16(j, MarkerOffset(j, 0xC0) + 2, 0xFFF0); },
         JPEG_RESULT_CORRUPT},
        {"SOF0 too short for three components",
         [](Bytes& j) { Put16(j, MarkerOffset(j, 0xC0) + 2, 14); }, JPEG_RESULT_CORRUPT},
        {"DHT length past the end",
         [](Bytes& j) { Put16(j, MarkerOffset(j, 0xC4, 3) + 2, 0xFFF0); }, JPEG_RESULT_CORRUPT},
        {"SOS length past the end", [](Bytes& j) { Put16(j, MarkerOffset(j, 0xDA) + 2, 0xFFF0); },
         JPEG_RESULT_CORRUPT},
        {"Huffman counts past the segment", [](Bytes& j) { j[MarkerOffset(j, 0xC4) + 20] = 200; },
         JPEG_RESULT_CORRUPT},
        {"more codes than a length holds",
         [](Bytes& j) {
             // Skips marker (2), length (2) and the class-and-identifier byte (1). With the total
             // unchanged, the symbols still fill the segment exactly, so only the check for too
             // many codes of one length can refuse this table.
             size_t counts = MarkerOffset(j, 0xC4) + 5;
             j[counts] = 2;     // two codes of length 1 fill it, all-ones included
             j[counts + 1] = 0; // and the count is kept at 12
             j[counts + 2] = 4;
         },
         JPEG_RESULT_CORRUPT},
        {"no start of scan", [](Bytes& j) { j[MarkerOffset(j, 0xDA) + 1] = 0xDE; },
         JPEG_RESULT_CORRUPT},
        {"no end-of-image marker", [](Bytes& j) { j.back() = 0x00; }, JPEG_RESULT_CORRUPT},
        {"quantization table 2", [](Bytes& j) { j[MarkerOffset(j, 0xDB, 1) + 4] = 2; },
         JPEG_RESULT_UNSUPPORTED},
        {"16-bit quantization table", [](Bytes& j) { j[MarkerOffset(j, 0xDB) + 4] = 0x10; },
         JPEG_RESULT_UNSUPPORTED},
        {"Huffman table class 2", [](Bytes& j) { j[MarkerOffset(j, 0xC4) + 4] = 0x20; },
         JPEG_RESULT_UNSUPPORTED},
        {"Huffman table identifier 3", [](Bytes& j) { j[MarkerOffset(j, 0xC4, 3) + 4] = 0x13; },
         JPEG_RESULT_UNSUPPORTED},
        {"three DQT segments", [](Bytes& j) { RepeatSegment(j, 0xDB); }, JPEG_RESULT_UNSUPPORTED},
        {"five DHT segments", [](Bytes& j) { RepeatSegment(j, 0xC4); }, JPEG_RESULT_UNSUPPORTED},
        {"no JFIF header", [](Bytes& j) { j[MarkerOffset(j, 0xE0) + 4] = 'X'; },
         JPEG_RESULT_UNSUPPORTED},
        {"extended sequential frame", [](Bytes& j) { j[MarkerOffset(j, 0xC0) + 1] = 0xC1; },
         JPEG_RESULT_UNSUPPORTED},
        {"progressive frame", [](Bytes& j) { j[MarkerOffset(j, 0xC0) + 1] = 0xC2; },
         JPEG_RESULT_UNSUPPORTED},
        {"12-bit samples", [](Bytes& j) { j[MarkerOffset(j, 0xC0) + 4] = 12; },
         JPEG_RESULT_UNSUPPORTED},
        {"zero height", [](Bytes& j) { Put16(j, MarkerOffset(j, 0xC0) + 5, 0); },
         JPEG_RESULT_UNSUPPORTED},
        {"zero width", [](Bytes& j) { Put16(j, MarkerOffset(j, 0xC0) + 7, 0); },
         JPEG_RESULT_UNSUPPORTED},
        {"one component", [](Bytes& j) { j[MarkerOffset(j, 0xC0) + 9] = 1; },
         JPEG_RESULT_UNSUPPORTED},
        {"scan of one component", [](Bytes& j) { Put16(j, MarkerOffset(j, 0xDA) + 2, 8); },
         JPEG_RESULT_UNSUPPORTED},
    };
    const Bytes base = EncodeJpeg(TestPicture(16, 16));
    // Every case below is a single change to this picture. If the picture itself were refused,
    // those refusals would prove nothing.
    ASSERT_EQ(Scan(base), JPEG_RESULT_OK);
    for (const MalformedCase& row : cases) {
        SCOPED_TRACE(row.name);
        Bytes jpeg = base;
        row.change(jpeg);
        // Only the marker stage tells corrupt from unsupported; the entry points below reduce both
        // to false or EFI_UNSUPPORTED.
        EXPECT_EQ(Scan(jpeg), row.expected);
        ExactCopy image(jpeg);
        UINTN width = 0, height = 0;
        EXPECT_FALSE(ReadJpegSize(image.data(), image.size(), &width, &height));
        std::vector<Pixel> output(16 * 16);
        EXPECT_FALSE(DecodeJpeg(0, 0, image.data(), image.size(), output.data(), 16, 16));
        EXPECT_EQ(Convert(jpeg).status, EFI_UNSUPPORTED);
    }
}

// Restart intervals of any length, whole MCU rows or not, decode to the same pixels as none.
TEST_F(JpegDecoderTest, RestartIntervalsDecodeLikeNone) {
    for (JpegSampling sampling :
         {JpegSampling::Full444, JpegSampling::Quarter420, JpegSampling::Grey}) {
        RgbPicture source = TestPicture(40, 40);
        Decoded expected = Convert(EncodeJpeg(source, {.sampling = sampling}));
        ASSERT_EQ(expected.status, EFI_SUCCESS);
        for (uint16_t interval : {1, 2, 3, 7, 100}) {
            SCOPED_TRACE("interval " + std::to_string(interval));
            Bytes jpeg = EncodeJpeg(source, {.sampling = sampling, .restartInterval = interval});
            Decoded decoded = Convert(jpeg);
            ASSERT_EQ(decoded.status, EFI_SUCCESS);
            ASSERT_EQ(decoded.pixels.size(), expected.pixels.size());
            EXPECT_EQ(std::memcmp(decoded.pixels.data(), expected.pixels.data(),
                                  expected.pixels.size() * sizeof(Pixel)),
                      0);
        }
    }
}

// The n-th marker `code` past the start of scan.
size_t ScanMarker(const Bytes& jpeg, uint8_t code, int nth) {
    size_t at = *FindJpegMarker(jpeg, 0xDA);
    for (int found = -1; found < nth; at++) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == code) {
            found++;
        }
    }
    return at - 1;
}

// A damaged restart marker is not skipped over: the picture is refused, and the MCUs before it
// are all DecodeJpeg drew. Fill bytes before a marker are allowed.
TEST_F(JpegDecoderTest, RefusesDamagedRestartMarkers) {
    // 16 x 16 in 4:4:4 is four MCUs: RST0, RST1 and RST2 after the first three.
    const Bytes jpeg = EncodeJpeg(Uniform(16, 16, 200, 40, 90), {.restartInterval = 1});
    struct DamageCase {
        const char* name;
        std::function<void(Bytes&)> change;
        bool decodes;
    };
    const DamageCase cases[] = {
        {"as written", [](Bytes&) {}, true},
        {"fill bytes before RST1",
         [](Bytes& j) {
             j.insert(j.begin() + ScanMarker(j, 0xD1, 0), {0xFF, 0xFF});
         },
         true},
        {"RST1 numbered 2", [](Bytes& j) { j[ScanMarker(j, 0xD1, 0) + 1] = 0xD2; }, false},
        {"RST1 numbered 0", [](Bytes& j) { j[ScanMarker(j, 0xD1, 0) + 1] = 0xD0; }, false},
        {"RST1 made another marker", [](Bytes& j) { j[ScanMarker(j, 0xD1, 0) + 1] = 0xE5; }, false},
        {"RST1 made stuffing", [](Bytes& j) { j[ScanMarker(j, 0xD1, 0) + 1] = 0x00; }, false},
        {"RST1 removed",
         [](Bytes& j) {
             size_t at = ScanMarker(j, 0xD1, 0);
             j.erase(j.begin() + at, j.begin() + at + 2);
         },
         false},
        {"a byte more before RST1",
         [](Bytes& j) { j.insert(j.begin() + ScanMarker(j, 0xD1, 0), 0x55); }, false},
    };
    for (const DamageCase& row : cases) {
        SCOPED_TRACE(row.name);
        Bytes damaged = jpeg;
        row.change(damaged);
        EXPECT_EQ(Scan(damaged), JPEG_RESULT_OK);
        ExactCopy image(damaged);
        std::vector<Pixel> output(16 * 16, BACKGROUND);
        EXPECT_EQ(DecodeJpeg(0, 0, image.data(), image.size(), output.data(), 16, 16), row.decodes);
        // The first two MCUs, before RST1, are drawn in any case; the last only when it decodes.
        EXPECT_TRUE(Near(output[0], 200, 40, 90, 3));
        EXPECT_TRUE(Near(output[8], 200, 40, 90, 3));
        EXPECT_EQ(IsBackground(output[16 * 8 + 8]), !row.decodes);
        EXPECT_EQ(Convert(damaged).status, row.decodes ? EFI_SUCCESS : EFI_UNSUPPORTED);
    }
}

// Progressive, arithmetic-coded, lossless, hierarchical and 12-bit pictures and those of four
// components (CMYK) are refused before any pixel is written, and so are scans of some
// components only.
TEST_F(JpegDecoderTest, RefusesPicturesOutsideBaseline) {
    const Bytes base = EncodeJpeg(TestPicture(16, 16));
    struct KindCase {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    size_t frame = *FindJpegMarker(base, 0xC0);
    const KindCase cases[] = {
        {"extended sequential", frame + 1, 0xC1},
        {"progressive", frame + 1, 0xC2},
        {"lossless", frame + 1, 0xC3},
        {"hierarchical", frame + 1, 0xC5},
        {"arithmetic-coded", frame + 1, 0xC9},
        {"arithmetic progressive", frame + 1, 0xCA},
        {"12-bit samples", frame + 4, 12},
        {"four components", frame + 9, 4},
        {"two components", frame + 9, 2},
    };
    for (const KindCase& row : cases) {
        SCOPED_TRACE(row.name);
        Bytes jpeg = base;
        jpeg[row.offset] = row.value;
        EXPECT_EQ(Scan(jpeg), JPEG_RESULT_UNSUPPORTED);
        ExactCopy image(jpeg);
        std::vector<Pixel> output(16 * 16, BACKGROUND);
        EXPECT_FALSE(DecodeJpeg(0, 0, image.data(), image.size(), output.data(), 16, 16));
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), IsBackground));
        EXPECT_EQ(Convert(jpeg).status, EFI_UNSUPPORTED);
    }
}

// Bits written most significant first, padded with 1 bits, 0xFF bytes stuffed.
Bytes BitStream(const std::string& bits) {
    Bytes bytes;
    // The outer remainder matters when the bits already fill whole bytes: 8 - 0 would add a full
    // byte of ones, and % 8 turns that into none. Four bits get four more.
    std::string padded = bits + std::string((8 - bits.size() % 8) % 8, '1');
    for (size_t at = 0; at < padded.size(); at += 8) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(padded.substr(at, 8), nullptr, 2)));
        // In scan data 0xFF introduces a marker, so a data byte of that value is followed by a
        // zero, which the reader drops again.
        if (bytes.back() == 0xFF) {
            bytes.push_back(0x00);
        }
    }
    return bytes;
}

// A DHT table: class-and-identifier byte, the sixteen counts, the symbols.
Bytes HuffmanTable(const std::vector<uint8_t>& counts, const std::vector<uint8_t>& symbols) {
    // The leading 0x00 means class 0 (DC), identifier 0. The tests use the same byte for AC
    // tables, since the code list is built from counts and symbols.
    Bytes table = {0x00};
    for (size_t length = 0; length < 16; length++) {
        // Counts not given are zero, so a test lists only the lengths up to its longest code. {0,
        // 3} with three symbols makes 1 + 16 + 3 = 20 bytes.
        table.push_back(length < counts.size() ? counts[length] : 0);
    }
    table.insert(table.end(), symbols.begin(), symbols.end());
    return table;
}

// Checks that the counts account for the whole table before building from it. These are
// expectations and not assertions because an assertion cannot be used in a function that returns a
// value.
HuffmanCodeList BuiltList(const Bytes& table) {
    HuffmanCodeList list{};
    EXPECT_EQ(HuffmanTableSize(table.data(), table.size()), table.size());
    EXPECT_TRUE(BuildHuffmanCodeList(table.data(), &list));
    return list;
}

// T.81 table K.3: the luminance DC codes of categories 0 to 11.
TEST(JpegHuffmanTest, BuildsTheCodesOfTheLuminanceDcTable) {
    const char* expected[] = {"00",   "010",   "011",    "100",     "101",      "110",
                              "1110", "11110", "111110", "1111110", "11111110", "111111110"};
    // No code of length 1, one of length 2, five of length 3 and one each of lengths 4 to 9. Codes
    // count upwards and gain a zero bit with each longer length: 00 is followed by 01 and a zero,
    // 010, and 110 by 111 and a zero, 1110.
    HuffmanCodeList list = BuiltList(
        HuffmanTable({0, 1, 5, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // The symbols are listed as 0 to 11, so here an entry's position in the list equals its
    // symbol.
    for (UINT16 symbol = 0; symbol < 12; symbol++) {
        SCOPED_TRACE("category " + std::to_string(symbol));
        const HuffmanTriple& triple = list.triples[symbol];
        std::string code = expected[symbol];
        EXPECT_EQ(triple.symbol, symbol);
        // The length is checked apart from the code, because leading zeros belong to a code but
        // vanish from its number: 00 and 0 are both 0.
        EXPECT_EQ(triple.length, code.size());
        EXPECT_EQ(triple.code, std::stoi(code, nullptr, 2));
    }
    // The entry after the last code marks the end of the list by its length.
    EXPECT_EQ(list.triples[12].length, HUFFMAN_LIST_END);
}

TEST(JpegHuffmanTest, RefusesTablesThatDoNotFitOrOverfillALength) {
    // available may be less than the table's real size, to act as a segment that ends early; an
    // expected size of 0 stands for a refusal.
    struct SizeCase {
        const char* name;
        Bytes table;
        size_t available;
        UINTN expected;
    };
    // The 255 codes of length 16 run from 0 to 254, nowhere near all ones, so this table is
    // accepted by the size check and by the builder.
    Bytes full = HuffmanTable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, Bytes(255, 0x01));
    Bytes tooMany =
        HuffmanTable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255}, Bytes(257, 0x01));
    // The first row offers 16 bytes where the class byte and counts alone take 17. The second and
    // third offer 19 and 20 bytes for a table of 20, one on each side of the limit.
    const SizeCase sizes[] = {
        {"sixteen counts cut short", HuffmanTable({1}, {0}), 16, 0},
        {"symbols cut short", HuffmanTable({0, 3}, {1, 2, 3}), 19, 0},
        {"exactly there", HuffmanTable({0, 3}, {1, 2, 3}), 20, 20},
        {"255 symbols", full, full.size(), full.size()},
        {"257 symbols", tooMany, tooMany.size(), 0},
    };
    for (const SizeCase& row : sizes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HuffmanTableSize(row.table.data(), row.available), row.expected);
    }
    HuffmanCodeList list{};
    EXPECT_FALSE(BuildHuffmanCodeList(HuffmanTable({2}, {1, 2}).data(), &list))
        << "a length-1 code of all ones";
    // After the code 0, length 2 has only 10 and 11 left, which cannot hold three codes.
    EXPECT_FALSE(BuildHuffmanCodeList(HuffmanTable({1, 3}, {1, 2, 3, 4}).data(), &list));
    // The codes are 0 and 10; 11 stays free, as the rule against a code of all ones requires.
    EXPECT_TRUE(BuildHuffmanCodeList(HuffmanTable({1, 1}, {1, 2}).data(), &list));
    EXPECT_TRUE(BuildHuffmanCodeList(full.data(), &list));
    // One code of each length leaves 1111111111111110 for length 16; a second would be all ones.
    std::vector<uint8_t> ladder(16, 1);
    EXPECT_TRUE(BuildHuffmanCodeList(HuffmanTable(ladder, Bytes(16, 0)).data(), &list));
    ladder[15] = 2;
    EXPECT_FALSE(BuildHuffmanCodeList(HuffmanTable(ladder, Bytes(17, 0)).data(), &list));
}

TEST(JpegHuffmanTest, TheBitReaderDropsStuffingAndMarkersAndStopsAtTheEnd) {
    struct ReaderCase {
        const char* name;
        Bytes data;
        UINTN bits;
        bool read;
        UINT32 value;
    };
    const ReaderCase cases[] = {
        {"most significant bit first", {0xA5, 0x0F}, 12, true, 0xA50},
        {"a stuffed zero drops", {0xFF, 0x00, 0x81}, 16, true, 0xFF81},
        {"a marker ends the data", {0x12, 0xFF, 0xD3, 0x34}, 9, false, 0},
        {"fill bytes before a marker end it too", {0x12, 0xFF, 0xFF, 0xD3}, 9, false, 0},
        {"the data ends", {0x12}, 9, false, 0},
        {"the data ends after 0xFF", {0x12, 0xFF}, 9, false, 0},
        {"the data ends in a marker", {0x12, 0xFF, 0xD9}, 9, false, 0},
    };
    for (const ReaderCase& row : cases) {
        SCOPED_TRACE(row.name);
        ExactCopy data(row.data);
        JpegBitReader reader;
        StartBitReader(&reader, data.data(), data.data() + data.size());
        UINT32 value = 0;
        EXPECT_EQ(ReadBits(&reader, row.bits, &value), row.read);
        if (row.read) {
            EXPECT_EQ(value, row.value);
        }
    }
}

// With one code "0" for a symbol of size 3, the three bits after it carry -7 to -4 and 4 to 7.
TEST(JpegHuffmanTest, ExtendsMagnitudeBitsToSignedValues) {
    // The first bit is the code, the other three the magnitude. A magnitude with its top bit set
    // stands for itself, so 100 is 4; any other has 7 subtracted, so 000 is -7 and 011 is -4.
    const struct {
        const char* bits;
        INT32 value;
    } cases[] = {{"0000", -7}, {"0011", -4}, {"0100", 4}, {"0111", 7}};
    HuffmanCodeList list = BuiltList(HuffmanTable({1}, {0x03}));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.bits);
        // Each string is padded to a byte: 0000 becomes 0x0F. The padding bits come after the
        // value and take no part in it.
        ExactCopy data(BitStream(row.bits));
        JpegBitReader reader;
        StartBitReader(&reader, data.data(), data.data() + data.size());
        UINT8 symbol = 0;
        INT32 value = 0;
        ASSERT_TRUE(DecodeHuffmanValue(&reader, &list, &symbol, &value));
        EXPECT_EQ(symbol, 0x03);
        EXPECT_EQ(value, row.value);
    }
}

// DC: "0" stands for a one-bit value. AC: "00" for (run 0, size 1), "01" for 0xF0 (sixteen
// zeros), "10" for end of block.
class JpegBlockTest : public ::testing::Test {
protected:
    bool Decode(const std::string& bits, INT16* coefficients, UINTN* last = nullptr) {
        ExactCopy data(BitStream(bits));
        JpegBitReader reader;
        StartBitReader(&reader, data.data(), data.data() + data.size());
        std::fill(coefficients, coefficients + 64, 0);
        JpegBlockCoder coder = {&dc_, &ac_, quantization_, predictor_};
        UINTN lastIndex = 0;
        bool decoded = DecodeBlock(&reader, &coder, coefficients, &lastIndex);
        predictor_ = coder.predictor;
        if (last != nullptr) {
            *last = lastIndex;
        }
        return decoded;
    }
    HuffmanCodeList dc_ = BuiltList(HuffmanTable({1}, {0x01}));
    HuffmanCodeList ac_ = BuiltList(HuffmanTable({0, 3}, {0x01, 0xF0, 0x00}));
    UINT8 quantization_[64] = {};
    INT16 predictor_ = 0;

    void SetUp() override { std::fill(std::begin(quantization_), std::end(quantization_), 1); }
};

// Coefficients land at their row-major places (T.81 figure A.6): zig-zag 1 is row-major 1,
// zig-zag 18 is row-major 26.
TEST_F(JpegBlockTest, SixteenZerosThenEndOfBlockLeavesTheRestZero) {
    INT16 coefficients[64];
    UINTN last = 0;
    // DC +1; AC +1 at 1; sixteen zeros (2 to 17); -1 at 18; sixteen zeros; end of block.
    ASSERT_TRUE(Decode("0"
                       "1"
                       "00"
                       "1"
                       "01"
                       "00"
                       "0"
                       "01"
                       "10",
                       coefficients, &last));
    for (int i = 0; i < 64; i++) {
        SCOPED_TRACE("coefficient " + std::to_string(i));
        EXPECT_EQ(coefficients[i], i == 0 || i == 1 ? 1 : i == 26 ? -1 : 0);
    }
    EXPECT_EQ(last, 18u);
}

// Each value is multiplied by the quantization value at its zig-zag position, and the DC value
// is a difference to the previous block's.
TEST_F(JpegBlockTest, DequantizesAndAddsTheDcPrediction) {
    for (int k = 0; k < 64; k++) {
        quantization_[k] = static_cast<UINT8>(k + 2);
    }
    INT16 coefficients[64];
    UINTN last = 99;
    ASSERT_TRUE(Decode("01"
                       "10",
                       coefficients, &last));
    EXPECT_EQ(coefficients[0], 2);
    EXPECT_EQ(last, 0u) << "a block of DC alone";
    // DC +1 again; AC -1 at 1, then +1 at 2 (row-major 8).
    ASSERT_TRUE(Decode("01"
                       "000"
                       "001"
                       "10",
                       coefficients, &last));
    EXPECT_EQ(coefficients[0], 2 * 2);
    EXPECT_EQ(coefficients[1], -1 * 3);
    EXPECT_EQ(coefficients[8], 1 * 4);
    EXPECT_EQ(last, 2u);
}

TEST_F(JpegBlockTest, RefusesRunsPastTheLastCoefficientAndUnknownCodes) {
    INT16 coefficients[64];
    // After a value at 1, four runs of sixteen zeros would end at 65.
    EXPECT_FALSE(Decode("01"
                        "001"
                        "01"
                        "01"
                        "01"
                        "01",
                        coefficients));
    // Three runs bring it to 50, where a value still goes.
    EXPECT_TRUE(Decode("01"
                       "001"
                       "01"
                       "01"
                       "01"
                       "001"
                       "10",
                       coefficients));
    // "11" is no AC code, nor any longer code starting with it.
    EXPECT_FALSE(Decode("01"
                        "11111111111111111",
                        coefficients));
    // Padding makes this the byte 0x7F. Once the DC value is read, six 1 bits remain, which
    // contain neither an AC code nor an end of block.
    EXPECT_FALSE(Decode("01", coefficients)) << "the data ends before the block does";
}

// A DC value D alone gives a flat block of D / 8 rounded, plus 128, clamped; the short way for
// DC alone and the full transform agree.
TEST(JpegIdctTest, ADcCoefficientAloneGivesAFlatBlock) {
    const struct {
        INT16 dc;
        int sample;
    } cases[] = {{800, 228}, {-800, 28}, {8, 129}, {4, 129},    {3, 128},
                 {-4, 128},  {-5, 127},  {0, 128}, {1100, 255}, {-1100, 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE("DC " + std::to_string(row.dc));
        INT16 block[64] = {row.dc};
        UINT8 used[64];
        UINT8 plain[64];
        UINT8 flat[64];
        InverseDctBlock(block, used, 8, 63);
        InverseDctBlockPlain(block, plain, 8, 63);
        InverseDctDcOnly(row.dc, flat, 8);
        for (int i = 0; i < 64; i++) {
            EXPECT_EQ(used[i], row.sample);
            EXPECT_EQ(plain[i], row.sample);
            EXPECT_EQ(flat[i], row.sample);
        }
    }
}

// The defining sum of T.81 A.3.3, level-shifted, rounded and clamped.
std::array<int, 64> ExactSamples(const INT16 block[64]) {
    std::array<int, 64> samples{};
    for (int i = 0; i < 64; i++) {
        double sum = 0;
        for (int j = 0; j < 64; j++) {
            int u = j % 8, v = j / 8;
            double scale = (u == 0 ? std::sqrt(0.5) : 1) * (v == 0 ? std::sqrt(0.5) : 1);
            sum += scale * block[j] * std::cos((2 * (i % 8) + 1) * u * M_PI / 16) *
                   std::cos((2 * (i / 8) + 1) * v * M_PI / 16);
        }
        samples[i] = std::clamp(static_cast<int>(std::lround(sum / 4 + 128)), 0, 255);
    }
    return samples;
}

// The integer transform against the exact one on pseudo-random blocks whose coefficients fall
// off with frequency, as a picture's do, written with a stride: it is off by at most one level,
// and rarely that.
TEST(JpegIdctTest, StaysWithinOneLevelOfTheExactTransform) {
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    int largest = 0;
    int offByOne = 0;
    for (int trial = 0; trial < 300; trial++) {
        INT16 block[64];
        for (int i = 0; i < 64; i++) {
            int range = i == 0 ? 1600 : (trial % 3 == 0 && i % 8 != 0) ? 0 : 300 / (1 + i / 4);
            block[i] = static_cast<INT16>(static_cast<int>(next() % (range + 1)) - range / 2);
        }
        UINT8 samples[8 * 12];
        InverseDctBlockPlain(block, samples, 12, 63);
        std::array<int, 64> exact = ExactSamples(block);
        for (int i = 0; i < 64; i++) {
            int error = std::abs(samples[i / 8 * 12 + i % 8] - exact[i]);
            largest = std::max(largest, error);
            offByOne += error != 0;
        }
    }
    EXPECT_LE(largest, 1);
    EXPECT_LE(offByOne, 300 * 64 / 20);
}

// A block whose coefficients lie in the top-left 4 x 4, as zig-zag indexes below 10 do, takes
// the shorter transform; its samples are those of the full one.
TEST(JpegIdctTest, TheTopLeftQuarterTransformMatchesTheFullOne) {
    uint32_t seed = 777;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int trial = 0; trial < 200; trial++) {
        INT16 block[64] = {};
        for (int k = 0; k < 10; k++) {
            int range = k == 0 ? 2000 : 600;
            block[JPEG_ZIGZAG_TO_ROW_MAJOR[k]] =
                static_cast<INT16>(static_cast<int>(next() % (range + 1)) - range / 2);
        }
        UINT8 quarter[64];
        UINT8 full[64];
        InverseDctBlockPlain(block, quarter, 8, 9);
        InverseDctBlockPlain(block, full, 8, 63);
        ASSERT_EQ(std::memcmp(quarter, full, sizeof(full)), 0) << "trial " << trial;
    }
}

#if defined(__SSE2__)
// The SSE2 transform gives the plain one's samples, written with a stride, for dense blocks of
// the coefficients pictures hold (DC within +-2048 and AC within +-1024 after dequantization),
// including those that clamp, and for a block at the limits of that range.
TEST(JpegIdctTest, TheSse2TransformMatchesThePlainOne) {
    uint32_t seed = 4242;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 8; };
    for (int trial = 0; trial < 2000; trial++) {
        INT16 block[64];
        for (int i = 0; i < 64; i++) {
            int range = i == 0 ? 4096 : trial % 2 == 0 ? 2048 : 2048 / (1 + i);
            block[i] = static_cast<INT16>(static_cast<int>(next() % (range + 1)) - range / 2);
        }
        if (trial == 0) {
            for (int i = 0; i < 64; i++) {
                block[i] = static_cast<INT16>(i % 2 == 0 ? 1024 : -1024);
            }
        }
        UINT8 plain[8 * 10] = {};
        UINT8 sse2[8 * 10] = {};
        InverseDctBlockPlain(block, plain, 10, 63);
        InverseDctBlockSse2(block, sse2, 10);
        ASSERT_EQ(std::memcmp(plain, sse2, sizeof(plain)), 0) << "trial " << trial;
    }
}
#endif

} // namespace
