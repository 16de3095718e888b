#include "logo/JpegDecoder.h"

#include "core/Memory.h"
#include "efi/Status.h"
#include "logo/JpegIdct.h"

namespace {

constexpr UINTN LUMINANCE = 0;
constexpr UINTN BLUE_CHROMA = 1;
constexpr UINTN RED_CHROMA = 2;

// Block slots of one MCU: four luminance blocks (one in 4:4:4), then Cb and Cr.
constexpr UINTN LUMINANCE_BLOCKS = 4;
constexpr UINTN BLUE_CHROMA_BLOCK = 4;
constexpr UINTN RED_CHROMA_BLOCK = 5;

// Where each luminance block of a 4:2:0 MCU finds its quarter of the chroma blocks.
constexpr UINTN CHROMA_QUARTER[LUMINANCE_BLOCKS] = {0, 4, 32, 36};

constexpr UINTN BLOCK_SIDE = 8;
constexpr UINTN MCU_SIDE_420 = 16;
constexpr INT16 LEVEL_SHIFT = 128;
constexpr int COLOUR_FRACTION_BITS = 14;

// The one decoder state: the firmware shows one picture at a time, and the tables and blocks
// stay off the small firmware stack.
struct JpegDecoderState {
    JpegHeaders headers;
    INT16 dcPredictors[JPEG_COMPONENTS];
    JpegBitReader bits;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* output;
    UINTN rowLength;
    UINTN rowCount;
    UINTN left;
    UINTN top;
    INT16 coefficients[JPEG_BLOCK_SIZE];
    INT16 blocks[LUMINANCE_BLOCKS + 2][JPEG_BLOCK_SIZE];
};

constinit JpegDecoderState Decoder = {};

// Decodes, dequantizes and transforms the next block of a component into `block`.
bool DecodeComponentBlock(UINTN component, INT16* block) {
    UINTN table = component == LUMINANCE ? 0 : 1;
    const JpegHeaders& headers = Decoder.headers;
    if (!DecodeBlockCoefficients(&Decoder.bits, &headers.dcCodes[table], &headers.acCodes[table],
                                 Decoder.coefficients)) {
        return false;
    }
    INT16* predictor = &Decoder.dcPredictors[component];
    *predictor = static_cast<INT16>(*predictor + Decoder.coefficients[0]);
    Decoder.coefficients[0] = *predictor;
    DequantizeBlock(Decoder.coefficients, headers.quantization[table], block);
    InverseDctBlock(block);
    if (component == LUMINANCE) {
        for (UINTN i = 0; i < JPEG_BLOCK_SIZE; i++) {
            block[i] = static_cast<INT16>(block[i] + LEVEL_SHIFT);
        }
    }
    return true;
}

// Only the low 16 bits of a result count: one with bit 15 set is below black.
UINT8 ClampColour(INT32 value) {
    INT16 sample = static_cast<INT16>(value);
    if (sample < 0) {
        return 0;
    }
    return sample > 255 ? 255 : static_cast<UINT8>(sample);
}

// Converts one pixel from JFIF's YCbCr, with chroma centred on 0. The reserved byte is left as
// it was.
void StoreColour(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixel, INT32 luminance, INT32 blue, INT32 red) {
    INT32 base = luminance * 16384;
    pixel->Red = ClampColour((base + red * 23400) >> COLOUR_FRACTION_BITS);
    pixel->Green = ClampColour((base - blue * 5638 - red * 11700) >> COLOUR_FRACTION_BITS);
    pixel->Blue =
        ClampColour((base + blue * 5638 * 5 + ((blue * 5638) >> 3)) >> COLOUR_FRACTION_BITS);
}

// How many of a block's 8 columns (or rows) starting `offset` pixels into the picture land in an
// output of `limit` pixels where the picture starts at `origin`.
UINTN VisiblePart(UINTN origin, UINTN offset, UINTN limit) {
    if (origin >= limit || offset >= limit - origin) {
        return 0;
    }
    UINTN room = limit - origin - offset;
    return room < BLOCK_SIDE ? room : BLOCK_SIDE;
}

// Stores the pixels of one luminance block at (left, top) of the picture, with chroma at full
// resolution or, when subsampled, from the quarter of the chroma blocks under this block. Only
// the part inside the output is written.
void StoreBlock(UINTN luminanceBlock, bool subsampled, UINTN left, UINTN top) {
    const INT16* luminance = Decoder.blocks[luminanceBlock];
    const INT16* blue = Decoder.blocks[BLUE_CHROMA_BLOCK];
    const INT16* red = Decoder.blocks[RED_CHROMA_BLOCK];
    UINTN columns = VisiblePart(Decoder.left, left, Decoder.rowLength);
    UINTN rows = VisiblePart(Decoder.top, top, Decoder.rowCount);
    for (UINTN row = 0; row < rows; row++) {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* line =
            Decoder.output + (Decoder.top + top + row) * Decoder.rowLength + Decoder.left + left;
        for (UINTN column = 0; column < columns; column++) {
            UINTN i = row * BLOCK_SIDE + column;
            UINTN chroma =
                subsampled ? row / 2 * BLOCK_SIDE + column / 2 + CHROMA_QUARTER[luminanceBlock] : i;
            StoreColour(&line[column], luminance[i], blue[chroma], red[chroma]);
        }
    }
}

bool DecodeChromaBlocks() {
    return DecodeComponentBlock(BLUE_CHROMA, Decoder.blocks[BLUE_CHROMA_BLOCK]) &&
           DecodeComponentBlock(RED_CHROMA, Decoder.blocks[RED_CHROMA_BLOCK]);
}

// 4:4:4: one block of each component per 8 x 8 pixels.
bool DecodeMcu444(UINTN left, UINTN top) {
    if (!DecodeComponentBlock(LUMINANCE, Decoder.blocks[0]) || !DecodeChromaBlocks()) {
        return false;
    }
    StoreBlock(0, false, left, top);
    return true;
}

// 4:2:0: four luminance blocks, left to right and top to bottom, then one Cb and one Cr block
// for the whole 16 x 16 pixels.
bool DecodeMcu420(UINTN left, UINTN top) {
    for (UINTN block = 0; block < LUMINANCE_BLOCKS; block++) {
        if (!DecodeComponentBlock(LUMINANCE, Decoder.blocks[block])) {
            return false;
        }
    }
    if (!DecodeChromaBlocks()) {
        return false;
    }
    for (UINTN block = 0; block < LUMINANCE_BLOCKS; block++) {
        StoreBlock(block, true, left + block % 2 * BLOCK_SIDE, top + block / 2 * BLOCK_SIDE);
    }
    return true;
}

// The MCUs row by row from the top, as the scan holds them.
bool DecodeScan(bool subsampled) {
    UINTN mcuSide = subsampled ? MCU_SIDE_420 : BLOCK_SIDE;
    UINTN columns = (Decoder.headers.frame.width + mcuSide - 1) / mcuSide;
    UINTN rows = (Decoder.headers.frame.height + mcuSide - 1) / mcuSide;
    for (UINTN row = 0; row < rows; row++) {
        for (UINTN column = 0; column < columns; column++) {
            bool decoded = subsampled ? DecodeMcu420(column * mcuSide, row * mcuSide)
                                      : DecodeMcu444(column * mcuSide, row * mcuSide);
            if (!decoded) {
                return false;
            }
        }
    }
    return true;
}

bool SamplingHandled(const JpegFrame& frame) {
    return frame.sampling[BLUE_CHROMA] == JPEG_SAMPLING_1X1 &&
           frame.sampling[RED_CHROMA] == JPEG_SAMPLING_1X1 &&
           (frame.sampling[LUMINANCE] == JPEG_SAMPLING_1X1 ||
            frame.sampling[LUMINANCE] == JPEG_SAMPLING_2X2);
}

UINTN RoundUpToMcu(UINTN value) {
    return (value + MCU_SIDE_420 - 1) / MCU_SIDE_420 * MCU_SIDE_420;
}

} // namespace

JpegResult ReadJpegPictureInfo(const UINT8* image, UINTN imageSize, JpegPictureInfo* info) {
    if (image == nullptr) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    JpegResult result = ScanJpegMarkers(image, imageSize, &Decoder.headers);
    if (result != JPEG_RESULT_OK) {
        return result;
    }
    info->width = Decoder.headers.frame.width;
    info->height = Decoder.headers.frame.height;
    info->samplingHandled = SamplingHandled(Decoder.headers.frame);
    return JPEG_RESULT_OK;
}

bool ReadJpegSize(const UINT8* image, UINTN imageSize, UINTN* width, UINTN* height) {
    JpegPictureInfo info;
    if (ReadJpegPictureInfo(image, imageSize, &info) != JPEG_RESULT_OK) {
        return false;
    }
    *width = info.width;
    *height = info.height;
    return true;
}

bool DecodeJpeg(UINTN x, UINTN y, const UINT8* image, UINTN imageSize,
                EFI_GRAPHICS_OUTPUT_BLT_PIXEL* output, UINTN rowLength, UINTN rowCount) {
    UINTN pixels = 0;
    if (image == nullptr || output == nullptr || !CheckedMultiply(rowLength, rowCount, &pixels) ||
        !CheckedMultiply(pixels, sizeof(*output), &pixels)) {
        return false;
    }
    FillBytes(Decoder.dcPredictors, sizeof(Decoder.dcPredictors), 0);
    if (ScanJpegMarkers(image, imageSize, &Decoder.headers) != JPEG_RESULT_OK) {
        return false;
    }
    if (!SamplingHandled(Decoder.headers.frame)) {
        return true;
    }
    StartBitReader(&Decoder.bits, Decoder.headers.scanData, Decoder.headers.imageEnd);
    Decoder.output = output;
    Decoder.rowLength = rowLength;
    Decoder.rowCount = rowCount;
    Decoder.left = x;
    Decoder.top = y;
    return DecodeScan(Decoder.headers.frame.sampling[LUMINANCE] == JPEG_SAMPLING_2X2);
}

EFI_STATUS ProvidePixelBuffer(UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** buffer,
                              UINTN* bufferSize) {
    if (*buffer != nullptr) {
        if (*bufferSize < size) {
            *bufferSize = size;
            return EFI_BUFFER_TOO_SMALL;
        }
        return EFI_SUCCESS;
    }
    *buffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(size));
    if (*buffer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    *bufferSize = size;
    return EFI_SUCCESS;
}

EFI_STATUS ConvertJpegToPixels(const UINT8* image, UINTN imageSize,
                               EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixelBuffer, UINTN* pixelBufferSize,
                               UINTN* width, UINTN* height, UINTN* rowLength) {
    if (pixelBuffer == nullptr || pixelBufferSize == nullptr || width == nullptr ||
        height == nullptr || rowLength == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN pictureWidth = 0;
    UINTN pictureHeight = 0;
    if (!ReadJpegSize(image, imageSize, &pictureWidth, &pictureHeight)) {
        return EFI_UNSUPPORTED;
    }
    // Whole MCUs are decoded, so the buffer takes the padding columns and rows too.
    UINTN paddedWidth = RoundUpToMcu(pictureWidth);
    UINTN paddedHeight = RoundUpToMcu(pictureHeight);
    UINTN size = 0;
    if (!CheckedMultiply(paddedWidth, paddedHeight, &size) ||
        !CheckedMultiply(size, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &size)) {
        return EFI_UNSUPPORTED;
    }
    *width = pictureWidth;
    *height = pictureHeight;
    *rowLength = paddedWidth;
    bool allocated = *pixelBuffer == nullptr;
    EFI_STATUS status = ProvidePixelBuffer(size, pixelBuffer, pixelBufferSize);
    if (EFI_ERROR(status)) {
        return status;
    }
    FillBytes(*pixelBuffer, size, 0);
    if (!DecodeJpeg(0, 0, image, imageSize, *pixelBuffer, paddedWidth, paddedHeight)) {
        if (allocated) {
            FreeAndClear(pixelBuffer);
        }
        return EFI_UNSUPPORTED;
    }
    return EFI_SUCCESS;
}
