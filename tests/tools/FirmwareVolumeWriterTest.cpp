// The writer's output checked byte by byte against the PI layout, independently of the reader
// that the other tests build on it.
#include "tools/lib/FirmwareVolumeWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using tools::Bytes;

constexpr EFI_GUID NAME = {
    0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
constexpr EFI_GUID SUBTYPE = {
    0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}};

// Copies the low bytes into a zeroed value, so on a little-endian host fields of two, three or
// four bytes all read as plain numbers: the bytes 35 00 00 give 53. The width must not exceed 4.
uint32_t Get(const Bytes& image, size_t at, size_t width) {
    uint32_t value = 0;
    std::memcpy(&value, &image[at], width);
    return value;
}

// Sums the half-open range from..to modulo 256; a range that includes its own correct checksum
// gives 0.
uint8_t ByteSum(const Bytes& image, size_t from, size_t to) {
    uint8_t sum = 0;
    for (size_t i = from; i < to; i++) {
        sum = static_cast<uint8_t>(sum + image[i]);
    }
    return sum;
}

Bytes OneFileVolume(const tools::FvOptions& options) {
    tools::FvFileSpec file;
    file.name = NAME;
    file.sections = {tools::FreeformSection(SUBTYPE, {1, 2, 3}), tools::RawSection({9})};
    return tools::BuildFirmwareVolume({file}, options);
}

TEST(FirmwareVolumeWriterTest, VolumeHeaderFollowsTheLayout) {
    Bytes image = OneFileVolume({0x400, true, {}});
    ASSERT_EQ(image.size(), 0x400u);
    EXPECT_EQ(std::memcmp(&image[16], &EFI_FIRMWARE_FILE_SYSTEM2_GUID, 16), 0);
    EXPECT_EQ(Get(image, 32, 4), 0x400u);             // FvLength, low half
    EXPECT_EQ(std::memcmp(&image[40], "_FVH", 4), 0); // Signature
    EXPECT_NE(Get(image, 44, 4) & EFI_FVB2_ERASE_POLARITY, 0u);
    EXPECT_EQ(Get(image, 48, 2), 72u); // HeaderLength
    EXPECT_EQ(Get(image, 52, 2), 0u);  // no extension header
    EXPECT_EQ(image[55], 2);           // Revision
    EXPECT_EQ(Get(image, 56, 4), 1u);  // one block of 0x400
    EXPECT_EQ(Get(image, 60, 4), 0x400u);
    // A zero pair ends the block map. The 56 fixed bytes, one 8-byte entry and this 8-byte end
    // mark make the 72 of HeaderLength.
    EXPECT_EQ(Get(image, 64, 4) | Get(image, 68, 4), 0u);
    // The stored checksum is among these 36 words, so the wrapped total must be zero.
    uint16_t sum = 0;
    for (size_t i = 0; i < 72; i += 2) {
        sum = static_cast<uint16_t>(sum + Get(image, i, 2));
    }
    EXPECT_EQ(sum, 0);
    // The file ends at 72 + 53 = 125, so the last byte is free space and shows the erased value.
    EXPECT_EQ(image.back(), 0xFF);
}

TEST(FirmwareVolumeWriterTest, FileAndSectionsFollowTheLayout) {
    Bytes image = OneFileVolume({0x400, true, {}});
    const size_t file = 72;
    EXPECT_EQ(std::memcmp(&image[file], &NAME, 16), 0);
    EXPECT_EQ(image[file + 18], EFI_FV_FILETYPE_FREEFORM);
    EXPECT_EQ(image[file + 19], FFS_ATTRIB_CHECKSUM);
    // Freeform section 4 + 16 + 3 bytes, padded to 24; raw section 4 + 1.
    EXPECT_EQ(Get(image, file + 20, 3), 24u + 24u + 5u);
    EXPECT_EQ(image[file + 23], 0xF8); // header and data valid, stored inverted
    // The header checksum is taken with the data checksum and the state counted as zero, so both
    // are subtracted again here.
    EXPECT_EQ(
        static_cast<uint8_t>(ByteSum(image, file, file + 24) - image[file + 17] - image[file + 23]),
        0);
    EXPECT_EQ(static_cast<uint8_t>(ByteSum(image, file + 24, file + 53) + image[file + 17]), 0);
    // The section's own size leaves out the padding byte: 23, although the next section starts 24
    // bytes on.
    EXPECT_EQ(Get(image, file + 24, 3), 23u);
    EXPECT_EQ(image[file + 27], EFI_SECTION_FREEFORM_SUBTYPE_GUID);
    EXPECT_EQ(std::memcmp(&image[file + 28], &SUBTYPE, 16), 0);
    EXPECT_EQ(image[file + 44], 1);
    EXPECT_EQ(Get(image, file + 48, 3), 5u);
    EXPECT_EQ(image[file + 51], EFI_SECTION_RAW);
    EXPECT_EQ(image[file + 52], 9);
}

TEST(FirmwareVolumeWriterTest, PolarityZeroAndTheExtensionHeader) {
    Bytes image = OneFileVolume({0x400, false, NAME});
    EXPECT_EQ(Get(image, 44, 4) & EFI_FVB2_ERASE_POLARITY, 0u);
    EXPECT_EQ(image.back(), 0x00);
    // A pad file at 72 carries the extension header; the file follows at the next 8 bytes.
    EXPECT_EQ(image[72 + 18], EFI_FV_FILETYPE_FFS_PAD);
    // The same three state bits as with polarity one, but stored as they are instead of inverted.
    EXPECT_EQ(image[72 + 23], 0x07);
    // The extension header follows the pad file's 24-byte header: 72 + 24 = 96.
    EXPECT_EQ(Get(image, 52, 2), 96u);
    EXPECT_EQ(std::memcmp(&image[96], &NAME, 16), 0);
    EXPECT_EQ(Get(image, 112, 4), 20u);
    // The pad file ends at 72 + 24 + 20 = 116, which rounds up to 120. NAME is here the file's
    // name, while at 96 it is the volume's.
    EXPECT_EQ(std::memcmp(&image[120], &NAME, 16), 0);
}

TEST(FirmwareVolumeWriterTest, SizesBeyondTwentyFourBitsAreRefused) {
    tools::FvFileSpec file;
    file.name = NAME;
    // The data alone just fits in 24 bits; the 4-byte section header pushes the size over.
    file.sections = {tools::RawSection(Bytes(0xFFFFFF))};
    EXPECT_THROW(tools::BuildFirmwareVolume({file}), std::length_error);
    EXPECT_THROW(tools::BuildFirmwareVolume({tools::RawFile(NAME, Bytes(0xFFFFFF))}),
                 std::length_error);
    EXPECT_THROW(tools::BuildFirmwareVolume({}, {0, true, {}}), std::invalid_argument);
}

} // namespace
