// Telling the picture kinds apart and reading the text position a logo carries, within the
// picture's size whatever its bytes.
#include "logo/LogoPictures.h"

#include "tests/logo/BmpBuilder.h"
#include "tests/logo/LogoFixture.h"
#include "tests/support/JpegEncoder.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using logo_test::Bytes;

// Feeds hand-built and encoder-made bytes to the picture-kind check, the two text position readers
// and the two converters, often with sizes cut down to find the shortest input they accept. The
// kind follows from bytes near the start, while a text position comes from a BMP's file header or
// a JPEG's comment segment. The checks on raw bytes run as plain tests; the converters allocate
// pixels and so run on HostTest.
struct KindCase {
    const char* name;
    Bytes bytes;
    PictureKind expected;
};

TEST(PictureKindOf, BmpByItsSignatureJpegByItsJfifTag) {
    // The JFIF tag takes up bytes 6 to 9, so a picture of nine bytes is one too short. A BMP needs
    // no more than its two signature letters.
    const KindCase cases[] = {
        {"BMP", {'B', 'M'}, PICTURE_BMP},
        {"JFIF", logo_test::JfifPicture(), PICTURE_JPEG},
        {"JFIF tag cut short",
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I'},
         PICTURE_UNKNOWN},
        {"Exif JPEG", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f'}, PICTURE_UNKNOWN},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, PICTURE_UNKNOWN},
        {"lower-case bm", {'b', 'm', 0, 0}, PICTURE_UNKNOWN},
        {"empty", {}, PICTURE_UNKNOWN},
    };
    for (const KindCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PictureKindOf(row.bytes.data(), row.bytes.size()), row.expected);
    }
}

using Position = std::optional<std::pair<UINT16, UINT16>>;

// The text position a JPEG picture names, searched in a heap block of exactly the picture's size.
Position FindPosition(const Bytes& bytes) {
    // An exact block leaves no spare capacity behind the picture, so a memory checker can catch a
    // read even one byte past the end.
    auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    UINT16 x = 0;
    UINT16 y = 0;
    if (!FindJpegTextPosition(exact.get(), bytes.size(), &x, &y)) {
        return std::nullopt;
    }
    return std::pair{x, y};
}

TEST(FindJpegTextPosition, TheFirstCommentThatNamesAPosition) {
    Bytes plain = logo_test::JfifPicture();
    EXPECT_EQ(FindPosition(plain), std::nullopt);

    Bytes other = plain;
    // Length 7 counts its own two bytes plus the five letters. The segment is well formed but
    // lacks the COL$ tag, so it gives no position.
    Bytes comment = {0xFF, 0xFE, 0x00, 0x07, 'h', 'e', 'l', 'l', 'o'};
    other.insert(other.end() - 2, comment.begin(), comment.end());
    EXPECT_EQ(FindPosition(other), std::nullopt);

    // The picture ends up with three comments in order: hello, (0x0123, 0x0456) and (9, 9). The
    // two bytes of each coordinate differ, so a swapped byte order would show, for example as
    // 0x2301.
    Bytes both = logo_test::WithTextPositionComment(other, 0x0123, 0x0456);
    both = logo_test::WithTextPositionComment(both, 9, 9);
    EXPECT_EQ(FindPosition(both), Position({0x0123, 0x0456}));
}

TEST(FindJpegTextPosition, ReadsWhatTheEncoderWrites) {
    RgbPicture source(8, 8);
    // Both values exceed 255, so the high bytes must survive as well: 300 is 0x012C.
    std::vector<uint8_t> jpeg = EncodeJpeg(source, {.textPosition = JpegTextPosition{300, 420}});
    EXPECT_EQ(FindPosition(jpeg), Position({300, 420}));
}

// A picture that ends inside the comment has no position, and nothing past its end is read.
TEST(FindJpegTextPosition, ACommentCutShortGivesNoPosition) {
    // Length 10 covers two length bytes, the four-byte tag and two 16-bit coordinates. Cuts to 0
    // through 13 bytes must fail, while all 14 succeed even without an end-of-image marker.
    Bytes picture = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0A, 'C', 'O', 'L', '$', 1, 0, 2, 0};
    for (size_t length = 0; length < picture.size(); length++) {
        SCOPED_TRACE("length " + std::to_string(length));
        EXPECT_EQ(FindPosition(Bytes(picture.begin(), picture.begin() + length)), std::nullopt);
    }
    EXPECT_EQ(FindPosition(picture), Position({1, 2}));
}

TEST(ReadBmpTextPosition, TheReservedWordsOfTheFileHeader) {
    bmp::Picture picture = bmp::Solid(1, 1, 0);
    picture.reserved1 = 100;
    picture.reserved2 = 200;
    Bytes bytes = bmp::Build(picture);
    UINT16 x = 0;
    UINT16 y = 0;
    ASSERT_TRUE(ReadBmpTextPosition(bytes.data(), bytes.size(), &x, &y));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    // The reserved words sit at offsets 6 and 8, so ten bytes hold both and nine cut y in half.
    EXPECT_TRUE(ReadBmpTextPosition(bytes.data(), 10, &x, &y));
    EXPECT_FALSE(ReadBmpTextPosition(bytes.data(), 9, &x, &y));
    // Long enough at 22 bytes, but without the BM signature its bytes are not taken for a
    // position.
    Bytes jpeg = logo_test::JfifPicture();
    EXPECT_FALSE(ReadBmpTextPosition(jpeg.data(), jpeg.size(), &x, &y));
}

class ConvertPictureTest : public HostTest {};

// The driver's own files go through its own decoder, whose rows are padded to whole MCUs.
TEST_F(ConvertPictureTest, AJpegFileKeepsItsPaddedRowLength) {
    ExpectNoLeaks();
    RgbPicture source(10, 5);
    std::vector<uint8_t> jpeg = EncodeJpeg(source);
    PixelImage image = {};
    ASSERT_EQ(ConvertFilePicture(jpeg.data(), jpeg.size(), &image), EFI_SUCCESS);
    EXPECT_EQ(image.width, 10u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.rowLength, 16u);
    // The caller owns the converted pixels, so the leak check would fail without this.
    FreeAndClear(&image.pixels);
}

TEST_F(ConvertPictureTest, AnUnknownKindIsUnsupportedEitherWay) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    PixelImage image = {};
    EXPECT_EQ(ConvertFilePicture(gif.data(), gif.size(), &image), EFI_UNSUPPORTED);
    EXPECT_EQ(ConvertBadgingPicture(gif.data(), gif.size(), &image), EFI_UNSUPPORTED);
    // A refused picture leaves no pixel buffer behind, so the caller has nothing to free.
    EXPECT_EQ(image.pixels, nullptr);
}

} // namespace
