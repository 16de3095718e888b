// The board's JPEG decoder protocol over the driver's decoder: found by its GUID once
// installed, it fills a buffer whose row length is the picture's width, and tells why a picture
// was refused.
#include "platform/framework/JpegDecoderStandIn.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/Status.h"
#include "logo/JpegDecoder.h"
#include "tests/support/HostTest.h"
#include "tests/support/JpegEncoder.h"

#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

// Red rises by 6 per column and green falls by 8 per row, so a shifted or swapped pixel shows up
// in a comparison. The values fit a byte up to 36 columns and 26 rows; beyond that the casts wrap.
RgbPicture Ramp(int width, int height) {
    RgbPicture picture(width, height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t* rgb = picture.at(x, y);
            rgb[0] = static_cast<uint8_t>(40 + 6 * x);
            rgb[1] = static_cast<uint8_t>(200 - 8 * y);
            rgb[2] = 90;
        }
    }
    return picture;
}

class JpegDecoderStandInTest : public HostTest {
protected:
    // The pool is marked only after the install and the lookup, so whatever those two allocate
    // comes before the mark. A failed ASSERT here keeps the test body from running with a null
    // decoder_.
    void SetUp() override {
        HostTest::SetUp();
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(InstallJpegDecoderStandIn(&handle), EFI_SUCCESS);
        ASSERT_EQ(BootServices->LocateProtocol(&JPEG_DECODER_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&decoder_)),
                  EFI_SUCCESS);
        MarkPool();
        ExpectNoLeaks();
    }

    // Clearing the buffer and its size makes the decoder allocate the pixels itself, and the test
    // that gets them must free them. The size and status members are not reset, so they keep
    // earlier values if a call does not write them.
    EFI_STATUS Decode(const Bytes& jpeg) {
        buffer_ = nullptr;
        bufferSize_ = 0;
        return decoder_->DecodeImage(decoder_, jpeg.data(), static_cast<UINT32>(jpeg.size()),
                                     &buffer_, &bufferSize_, &height_, &width_, &status_);
    }

    JPEG_DECODER_PROTOCOL* decoder_ = nullptr;
    Pixel* buffer_ = nullptr;
    UINTN bufferSize_ = 0;
    UINTN height_ = 0;
    UINTN width_ = 0;
    JPEG_DECODER_STATUS status_ = JPEG_DECODE_OK;
};

// The same pixels as ConvertJpegToPixels gives, packed at the picture's own width.
TEST_F(JpegDecoderStandInTest, FillsABufferWithTheWidthAsRowLength) {
    // With 4:2:0 sampling a coding block covers 16 by 16 pixels, so 17 by 9 needs two blocks and
    // most of the second must be cropped away.
    Bytes jpeg = EncodeJpeg(Ramp(17, 9), {.sampling = JpegSampling::Quarter420});
    ASSERT_EQ(Decode(jpeg), EFI_SUCCESS);
    EXPECT_EQ(status_, JPEG_DECODE_OK);
    EXPECT_EQ(width_, 17u);
    EXPECT_EQ(height_, 9u);
    ASSERT_EQ(bufferSize_, 17u * 9 * sizeof(Pixel));

    Pixel* padded = nullptr;
    UINTN paddedSize = 0, width = 0, height = 0, rowLength = 0;
    ASSERT_EQ(ConvertJpegToPixels(jpeg.data(), jpeg.size(), &padded, &paddedSize, &width, &height,
                                  &rowLength),
              EFI_SUCCESS);
    for (UINTN y = 0; y < 9; y++) {
        for (UINTN x = 0; x < 17; x++) {
            // The packed row starts at y * 17, the reference row at y * rowLength. Pixel (3, 2) is
            // therefore entry 37 here and 2 * rowLength + 3 there. Only the three colours are
            // compared, not the reserved byte.
            const Pixel& packed = buffer_[y * 17 + x];
            const Pixel& reference = padded[y * rowLength + x];
            ASSERT_TRUE(packed.Red == reference.Red && packed.Green == reference.Green &&
                        packed.Blue == reference.Blue)
                << "pixel " << x << ", " << y;
        }
    }
    // Both decoders hand ownership of their pixels to the caller.
    FreeAndClear(&padded);
    FreeAndClear(&buffer_);
}

TEST_F(JpegDecoderStandInTest, ReportsTheSizeNeededForASmallBuffer) {
    Bytes jpeg = EncodeJpeg(Ramp(12, 5));
    // One pixel short: 59 entries where 12 * 5 = 60 are needed.
    std::vector<Pixel> small(12 * 5 - 1);
    buffer_ = small.data();
    bufferSize_ = small.size() * sizeof(Pixel);
    // Called directly because Decode would clear the buffer under test. The refusal must still
    // give the needed size and leave the pointer at the vector's storage.
    EXPECT_EQ(decoder_->DecodeImage(decoder_, jpeg.data(), static_cast<UINT32>(jpeg.size()),
                                    &buffer_, &bufferSize_, &height_, &width_, &status_),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(bufferSize_, 12u * 5 * sizeof(Pixel));
    EXPECT_EQ(width_, 12u);
    EXPECT_EQ(height_, 5u);
    EXPECT_EQ(buffer_, small.data());
}

struct RefusalCase {
    const char* name;
    Bytes jpeg;
    EFI_STATUS status;
    JPEG_DECODER_STATUS reason;
};

// The offset counts from the 0xFF that opens the marker, so offset 1 is the marker code itself.
// The picture is taken by value and the caller's copy stays intact. The marker must be present, as
// the search result is used unchecked.
Bytes Patched(Bytes jpeg, uint8_t marker, size_t offset, uint8_t value) {
    jpeg[*FindJpegMarker(jpeg, marker) + offset] = value;
    return jpeg;
}

TEST_F(JpegDecoderStandInTest, SaysWhyAPictureIsRefused) {
    Bytes good = EncodeJpeg(Ramp(16, 16));
    Bytes cutScan(good.begin(), good.begin() + static_cast<long>(*FindJpegMarker(good, 0xDA) + 16));
    cutScan.insert(cutScan.end(), {0xFF, 0xD9});
    const RefusalCase cases[] = {
        {"a BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, EFI_UNSUPPORTED, JPEG_DECODE_NOT_JPEG},
        {"one byte", {0xFF}, EFI_UNSUPPORTED, JPEG_DECODE_NOT_JPEG},
        {"progressive", Patched(good, 0xC0, 1, 0xC2), EFI_UNSUPPORTED, JPEG_DECODE_UNSUPPORTED},
        {"four components", Patched(good, 0xC0, 9, 4), EFI_UNSUPPORTED, JPEG_DECODE_UNSUPPORTED},
        {"luminance 4 x 4", Patched(good, 0xC0, 11, 0x44), EFI_UNSUPPORTED,
         JPEG_DECODE_UNSUPPORTED},
        {"truncated", Bytes(good.begin(), good.end() - 1), EFI_VOLUME_CORRUPTED,
         JPEG_DECODE_CORRUPTED},
        {"scan data cut short", cutScan, EFI_VOLUME_CORRUPTED, JPEG_DECODE_CORRUPTED},
    };
    for (const RefusalCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Decode(row.jpeg), row.status);
        EXPECT_EQ(status_, row.reason);
        EXPECT_EQ(buffer_, nullptr);
    }
}

TEST_F(JpegDecoderStandInTest, RefusesMissingArgumentsAndReportsShortMemory) {
    Bytes jpeg = EncodeJpeg(Ramp(8, 8));
    UINT32 size = static_cast<UINT32>(jpeg.size());
    // Each of these three calls leaves out exactly one pointer: the data, the buffer or the
    // status.
    EXPECT_EQ(decoder_->DecodeImage(decoder_, nullptr, size, &buffer_, &bufferSize_, &height_,
                                    &width_, &status_),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(decoder_->DecodeImage(decoder_, jpeg.data(), size, nullptr, &bufferSize_, &height_,
                                    &width_, &status_),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(decoder_->DecodeImage(decoder_, jpeg.data(), size, &buffer_, &bufferSize_, &height_,
                                    &width_, nullptr),
              EFI_INVALID_PARAMETER);
    // Decode passes no buffer, so the decoder has to allocate and meets the failure. This comes
    // last so that the argument checks above run with allocation working.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(Decode(jpeg), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(status_, JPEG_DECODE_NO_MEMORY);
}

} // namespace
