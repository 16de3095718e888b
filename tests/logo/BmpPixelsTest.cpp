// Bitmap pictures are outside input: every depth the logos use converts exactly, and every
// truncated, oversized or corrupted picture is refused with a clear error, never read past.
#include "logo/BmpPixels.h"

#include "core/Memory.h"
#include "tests/logo/BmpBuilder.h"
#include "tests/support/HostTest.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using bmp::Bytes;

// Pictures made by bmp::Build, whole or with some bytes altered, go through Convert, which calls
// ConvertBmpToPixels on an exact-size copy, checks the buffer it gets back and frees it. Results
// are compared as 0x00RRGGBB numbers, top row first, while the pictures store their bottom row
// first, so a missing flip shows up as swapped rows. The refusal tests reuse three small valid
// pictures and change one thing at a time, so that the expected status has one cause. Only the
// test with a caller's own buffer calls the conversion directly.
constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t GREEN = 0x00FF00;
constexpr uint32_t BLUE = 0x0000FF;
constexpr uint32_t WHITE = 0xFFFFFF;

// The reserved byte lands in bits 24 to 31, so a palette's reserved byte that leaked into a pixel
// would fail the comparison: entry 0 would no longer equal BLUE.
uint32_t Value(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel) {
    return pixel.Blue | pixel.Green << 8 | pixel.Red << 16 | pixel.Reserved << 24;
}

// Low byte first, the order the file stores: RED, 0xFF0000, becomes 00 00 FF.
Bytes Bgr(uint32_t color) {
    return {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
            static_cast<uint8_t>(color >> 16)};
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

// 2 x 2: red, white on top; blue, green at the bottom (stored first).
bmp::Picture TwentyFourBit() {
    bmp::Picture picture;
    picture.width = 2;
    picture.height = 2;
    // Each row is 6 bytes, which Build pads to 8, so the whole file is 54 + 2 * 8 = 70 bytes.
    picture.rows = {Concat(Bgr(BLUE), Bgr(GREEN)), Concat(Bgr(RED), Bgr(WHITE))};
    return picture;
}

const std::vector<bmp::PaletteEntry> kPalette = {
    {0xFF, 0x00, 0x00, 0xAA}, // 0: blue, with a reserved byte that must not reach the pixel
    {0x00, 0xFF, 0x00, 0x00}, // 1: green
    {0x00, 0x00, 0xFF, 0x00}, // 2: red
};

// 3 x 2 through the palette, stored bottom row first.
bmp::Picture PalettePicture(uint16_t bitsPerPixel, std::vector<Bytes> rows) {
    bmp::Picture picture;
    picture.width = 3;
    picture.height = 2;
    picture.bitsPerPixel = bitsPerPixel;
    // Three entries of 4 bytes put the pixel data at 54 + 12 = 66. A row of 3 bytes (8 bits) or 2
    // bytes (4 bits) pads to 4, so both palette pictures are 74 bytes long.
    picture.palette = kPalette;
    picture.rows = std::move(rows);
    return picture;
}

// Top row 2 2 0, bottom row 0 1 2.
bmp::Picture EightBit() {
    return PalettePicture(8, {{0, 1, 2}, {2, 2, 0}});
}

// The same, two pixels a byte: the low nibble of each row's last byte is padding and names an
// entry the palette does not have, so reading it would be refused.
bmp::Picture FourBit() {
    // The high nibble is the left pixel: 0x01 gives entries 0 and 1, and 0x2F gives entry 2 with F
    // as the padding.
    return PalettePicture(4, {{0x01, 0x2F}, {0x22, 0x0F}});
}

class BmpPixelsTest : public HostTest {
protected:
    // The picture in a heap block of exactly its size, so that a read past it is a sanitizer
    // report.
    EFI_STATUS Convert(const Bytes& bytes, std::vector<uint32_t>* pixels = nullptr,
                       UINTN* width = nullptr, UINTN* height = nullptr) {
        // For an empty picture this is still a non-null pointer, to a block of no bytes, so even
        // reading the first signature byte would be reported.
        auto exact = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        // A null buffer makes the conversion allocate one, which is then freed here; a non-null
        // one would be taken as the caller's own.
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = nullptr;
        UINTN size = 0;
        UINTN w = 0;
        UINTN h = 0;
        // Height comes before width in this call. The 3 x 2 pictures would expose a swap that the
        // 2 x 2 one hides.
        EFI_STATUS status = ConvertBmpToPixels(exact.get(), bytes.size(), &buffer, &size, &h, &w);
        if (!EFI_ERROR(status)) {
            EXPECT_EQ(size, w * h * 4);
            if (pixels != nullptr) {
                pixels->clear();
                for (UINTN i = 0; i < w * h; i++) {
                    pixels->push_back(Value(buffer[i]));
                }
            }
            FreeAndClear(&buffer);
        }
        // Holds on both paths: after success the buffer has just been freed and cleared, and after
        // a failure the conversion must not have left a pointer behind.
        EXPECT_EQ(buffer, nullptr);
        if (width != nullptr) {
            *width = w;
        }
        if (height != nullptr) {
            *height = h;
        }
        return status;
    }
};

struct GoldenCase {
    const char* name;
    bmp::Picture picture;
    std::vector<uint32_t> expected;
};

// The two palette depths describe the same picture and so share one expected list: top row 2 2 0
// is red, red, blue, and bottom row 0 1 2 is blue, green, red.
TEST_F(BmpPixelsTest, EachDepthConvertsTopRowFirst) {
    ExpectNoLeaks();
    const GoldenCase cases[] = {
        {"24 bits", TwentyFourBit(), {RED, WHITE, BLUE, GREEN}},
        {"8 bits", EightBit(), {RED, RED, BLUE, BLUE, GREEN, RED}},
        {"4 bits of odd width", FourBit(), {RED, RED, BLUE, BLUE, GREEN, RED}},
    };
    for (const GoldenCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<uint32_t> pixels;
        UINTN width = 0;
        UINTN height = 0;
        ASSERT_EQ(Convert(bmp::Build(row.picture), &pixels, &width, &height), EFI_SUCCESS);
        EXPECT_EQ(width, row.picture.width);
        EXPECT_EQ(height, row.picture.height);
        EXPECT_EQ(pixels, row.expected);
    }
}

// With a width of 1 the first byte of the row is also its last: 0x2F must give entry 2, red, and
// its low nibble F, beyond the three entries, must not be looked up.
TEST_F(BmpPixelsTest, AFourBitRowOfOddWidthTakesOnePixelFromItsLastByte) {
    bmp::Picture picture = FourBit();
    picture.width = 1;
    picture.height = 1;
    picture.rows = {{0x2F}};
    std::vector<uint32_t> pixels;
    ASSERT_EQ(Convert(bmp::Build(picture), &pixels), EFI_SUCCESS);
    EXPECT_EQ(pixels, std::vector<uint32_t>{RED});
}

struct MalformedCase {
    const char* name;
    Bytes bytes;
    EFI_STATUS expected;
};

// The value is written after Build has finished, so it can also replace fields Build works out
// itself, such as the pixel data offset at byte 10.
Bytes WithField32(bmp::Picture picture, size_t at, uint32_t value) {
    Bytes bytes = bmp::Build(picture);
    bmp::Put32(bytes, at, value);
    return bytes;
}

// Only the header changes. Two rows of two pixels need at most 16 bytes at 1, 16 or 32 bits, which
// the file has, so a refusal is about the depth and not about missing bytes.
Bytes WithDepth(uint16_t bits) {
    bmp::Picture picture = TwentyFourBit();
    picture.bitsPerPixel = bits;
    return bmp::Build(picture);
}

// The rows stay as they were, 16 bytes in all, whatever size the header claims.
Bytes WithSize(uint32_t width, uint32_t height) {
    bmp::Picture picture = TwentyFourBit();
    picture.width = width;
    picture.height = height;
    return bmp::Build(picture);
}

TEST_F(BmpPixelsTest, MalformedAndUnsupportedPicturesAreRefused) {
    ExpectNoLeaks();
    Bytes valid = bmp::Build(TwentyFourBit());
    Bytes notBm = valid;
    notBm[1] = 'X';
    bmp::Picture outsidePalette = EightBit();
    // Entry 200 would start at 54 + 800 = 854, far beyond the 74 bytes of the file.
    outsidePalette.rows = {{0, 1, 200}, {2, 2, 0}};
    bmp::Picture outsideNibble = FourBit();
    // In 0xF0 the F is now the high nibble, a real third pixel, unlike the padding F in FourBit.
    outsideNibble.rows = {{0x01, 0xF0}, {0x22, 0x0F}};
    // Unknown formats and sizes give EFI_UNSUPPORTED; a file that contradicts its own headers
    // gives EFI_INVALID_PARAMETER. 0x10000 * 0x4001 pixels of 4 bytes come to 0x100040000, just
    // over 32 bits. A 2 x 3 picture needs 24 row bytes where 16 exist, and an offset of 62 leaves
    // 8 of the 16.
    const MalformedCase cases[] = {
        {"empty", {}, EFI_UNSUPPORTED},
        {"only B", {'B'}, EFI_UNSUPPORTED},
        {"not BM", notBm, EFI_UNSUPPORTED},
        {"headers cut short", Bytes(valid.begin(), valid.begin() + 53), EFI_INVALID_PARAMETER},
        {"run-length compressed", WithField32(TwentyFourBit(), 30, 1), EFI_UNSUPPORTED},
        {"1 bit", WithDepth(1), EFI_UNSUPPORTED},
        {"16 bits", WithDepth(16), EFI_UNSUPPORTED},
        {"32 bits", WithDepth(32), EFI_UNSUPPORTED},
        {"no columns", WithSize(0, 2), EFI_UNSUPPORTED},
        {"no rows", WithSize(2, 0), EFI_UNSUPPORTED},
        {"top-down (negative height)", WithSize(2, 0xFFFFFFFE), EFI_UNSUPPORTED},
        {"pixel bytes beyond 32 bits", WithSize(0x10000, 0x4001), EFI_UNSUPPORTED},
        {"largest width", WithSize(0xFFFFFFFF, 1), EFI_UNSUPPORTED},
        {"rows beyond the picture", WithSize(2, 3), EFI_INVALID_PARAMETER},
        {"pixel data offset past the end", WithField32(TwentyFourBit(), 10, 0xFFFFFFF0),
         EFI_INVALID_PARAMETER},
        {"pixel data offset one row too far", WithField32(TwentyFourBit(), 10, 54 + 8),
         EFI_INVALID_PARAMETER},
        {"palette index past the picture", bmp::Build(outsidePalette), EFI_INVALID_PARAMETER},
        {"nibble index past the palette", bmp::Build(outsideNibble), EFI_INVALID_PARAMETER},
    };
    for (const MalformedCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Convert(row.bytes), row.expected);
    }
}

// The rows come last, so every shorter picture lacks part of them or of the headers.
TEST_F(BmpPixelsTest, EveryTruncationIsRefused) {
    ExpectNoLeaks();
    const bmp::Picture pictures[] = {TwentyFourBit(), EightBit(), FourBit()};
    for (const bmp::Picture& picture : pictures) {
        Bytes bytes = bmp::Build(picture);
        // Stops one short of the full size. The last lengths drop only row padding, and those must
        // be refused too.
        for (size_t length = 0; length < bytes.size(); length++) {
            SCOPED_TRACE("depth " + std::to_string(picture.bitsPerPixel) + ", length " +
                         std::to_string(length));
            // Any error will do, as the status depends on where the cut falls: no bytes give
            // EFI_UNSUPPORTED, 53 give EFI_INVALID_PARAMETER.
            EXPECT_TRUE(EFI_ERROR(Convert(Bytes(bytes.begin(), bytes.begin() + length))));
        }
    }
}

// Any header byte flipped either still converts or is refused; nothing is read outside the
// picture and nothing leaks.
TEST_F(BmpPixelsTest, CorruptedHeaderBytesNeverReadOutsideThePicture) {
    ExpectNoLeaks();
    const bmp::Picture pictures[] = {TwentyFourBit(), EightBit(), FourBit()};
    const uint8_t masks[] = {0x01, 0x80, 0xFF};
    for (const bmp::Picture& picture : pictures) {
        Bytes bytes = bmp::Build(picture);
        for (size_t at = 0; at < bmp::HEADERS_SIZE; at++) {
            for (uint8_t mask : masks) {
                SCOPED_TRACE("byte " + std::to_string(at) + " mask " + std::to_string(mask));
                // A fresh copy each time, so that exactly one byte differs from the valid picture.
                Bytes corrupted = bytes;
                corrupted[at] ^= mask;
                (void)Convert(corrupted);
            }
        }
    }
}

TEST_F(BmpPixelsTest, ACallersBufferIsFilledOrReportedTooSmall) {
    Bytes bytes = bmp::Build(TwentyFourBit());
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> small(3);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = small.data();
    // 12 bytes, one pixel less than the 2 x 2 picture needs.
    UINTN size = small.size() * 4;
    UINTN width = 0;
    UINTN height = 0;
    EXPECT_EQ(ConvertBmpToPixels(bytes.data(), bytes.size(), &buffer, &size, &height, &width),
              EFI_BUFFER_TOO_SMALL);
    // The needed size, 2 * 2 * 4, is reported back so that a caller can retry.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(buffer, small.data());

    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> large(8);
    buffer = large.data();
    size = large.size() * 4;
    ASSERT_EQ(ConvertBmpToPixels(bytes.data(), bytes.size(), &buffer, &size, &height, &width),
              EFI_SUCCESS);
    EXPECT_EQ(buffer, large.data());
    // A larger buffer keeps its stated size; it is not reduced to the 16 bytes used.
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(Value(large[0]), RED);
    EXPECT_EQ(Value(large[3]), GREEN);
}

TEST_F(BmpPixelsTest, WithoutMemoryTheConversionFailsCleanly) {
    Bytes bytes = bmp::Build(TwentyFourBit());
    // The very first firmware allocation fails. Convert also checks that no buffer is handed back.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(Convert(bytes), EFI_OUT_OF_RESOURCES);
}

} // namespace
