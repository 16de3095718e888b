#include "logo/JpegDecoder.h"

#include "core/Memory.h"
#include "efi/Status.h"
#include "logo/JpegColour.h"
#include "logo/JpegIdct.h"

namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

constexpr UINTN LUMINANCE = 0;
constexpr UINTN BLOCK_SIDE = 8;
constexpr UINTN MCU_SIDE_420 = 16;
// The samples of one component in one MCU: up to 4 x 4 blocks.
constexpr UINTN PLANE_SIDE = JPEG_MAX_SAMPLING * BLOCK_SIDE;

// How one component's blocks sit in an MCU and widen to its pixels.
struct ComponentLayout {
    UINTN blocksAcross;
    UINTN blocksDown;
    JpegSamplePlane plane;
    JpegBlockCoder coder;
};

// The one decoder state: the firmware shows one picture at a time, and the tables and blocks
// stay off the small firmware stack. Besides the caller's pixels it is all the memory a decode
// takes, whatever the picture's size.
struct JpegDecoderState {
    JpegHeaders headers;
    JpegBitReader bits;
    ComponentLayout components[JPEG_COMPONENTS];
    UINTN mcuWidth;
    UINTN mcuHeight;
    // The chroma widening of the common layouts (StoreWholeColourMcu); 0 for others.
    UINTN wholeWidthFactor;
    UINTN wholeHeightFactor;
    // Every block of the MCU just decoded held its DC value alone.
    bool flatMcu;
    Pixel* output;
    UINTN rowLength;
    UINTN rowCount;
    UINTN left;
    UINTN top;
    alignas(16) INT16 coefficients[JPEG_BLOCK_SIZE];
    alignas(16) UINT8 planes[JPEG_COMPONENTS][PLANE_SIDE * PLANE_SIDE];
};

constinit JpegDecoderState Decoder = {};

UINTN Log2(UINTN ratio) {
    return ratio == 4 ? 2 : ratio == 2 ? 1 : 0;
}

// A component's blocks across and down an MCU. A scan of one component holds its blocks one
// at a time, whatever its factors say (T.81 A.2.2).
void BlocksOf(const JpegFrame& frame, UINTN component, UINTN* across, UINTN* down) {
    bool grey = frame.componentCount == 1;
    *across = grey ? 1 : frame.sampling[component] >> 4;
    *down = grey ? 1 : frame.sampling[component] & 0x0F;
}

// The marker scan has checked that each factor divides the largest by 1, 2 or 4.
void LayOutComponents() {
    const JpegFrame& frame = Decoder.headers.frame;
    UINTN largestAcross = 1;
    UINTN largestDown = 1;
    for (UINTN component = 0; component < frame.componentCount; component++) {
        UINTN across = 0, down = 0;
        BlocksOf(frame, component, &across, &down);
        largestAcross = across > largestAcross ? across : largestAcross;
        largestDown = down > largestDown ? down : largestDown;
    }
    for (UINTN component = 0; component < frame.componentCount; component++) {
        ComponentLayout& layout = Decoder.components[component];
        BlocksOf(frame, component, &layout.blocksAcross, &layout.blocksDown);
        layout.plane = {Decoder.planes[component], layout.blocksAcross * BLOCK_SIDE,
                        Log2(largestAcross / layout.blocksAcross),
                        Log2(largestDown / layout.blocksDown)};
        UINTN table = component == LUMINANCE ? 0 : 1;
        layout.coder = {&Decoder.headers.dcCodes[table], &Decoder.headers.acCodes[table],
                        Decoder.headers.quantization[table], 0};
    }
    Decoder.mcuWidth = largestAcross * BLOCK_SIDE;
    Decoder.mcuHeight = largestDown * BLOCK_SIDE;
    const ComponentLayout* layouts = Decoder.components;
    bool common = frame.componentCount == JPEG_COMPONENTS && layouts[0].plane.shiftX == 0 &&
                  layouts[0].plane.shiftY == 0 && layouts[1].blocksAcross == 1 &&
                  layouts[1].blocksDown == 1 && layouts[2].blocksAcross == 1 &&
                  layouts[2].blocksDown == 1;
    Decoder.wholeWidthFactor = common ? largestAcross : 0;
    Decoder.wholeHeightFactor = common ? largestDown : 0;
}

// Decodes the next block of a component and transforms it into its place in the plane; the
// coefficients are left all zero for the next block.
bool DecodeComponentBlock(ComponentLayout* layout, UINTN across, UINTN down) {
    UINTN last = 0;
    INT16* coefficients = Decoder.coefficients;
    if (!DecodeBlock(&Decoder.bits, &layout->coder, coefficients, &last)) {
        return false;
    }
    UINT8* samples = Decoder.planes[layout - Decoder.components] +
                     down * BLOCK_SIDE * layout->plane.stride + across * BLOCK_SIDE;
    // Most blocks of a logo hold their DC value alone.
    Decoder.flatMcu = Decoder.flatMcu && last == 0;
    if (last == 0) {
        InverseDctDcOnly(coefficients[0], samples, layout->plane.stride);
        coefficients[0] = 0;
        return true;
    }
    InverseDctBlock(coefficients, samples, layout->plane.stride, last);
    __builtin_memset(coefficients, 0, sizeof(Decoder.coefficients));
    return true;
}

// T.81 A.2.3: each component's blocks of the MCU, left to right and top to bottom.
bool DecodeMcu() {
    Decoder.flatMcu = true;
    for (UINTN component = 0; component < Decoder.headers.frame.componentCount; component++) {
        ComponentLayout* layout = &Decoder.components[component];
        for (UINTN down = 0; down < layout->blocksDown; down++) {
            for (UINTN across = 0; across < layout->blocksAcross; across++) {
                if (!DecodeComponentBlock(layout, across, down)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// How many of `side` columns (or rows) starting `offset` pixels into the picture land in an
// output of `limit` pixels where the picture starts at `origin`.
UINTN VisiblePart(UINTN origin, UINTN offset, UINTN limit, UINTN side) {
    if (origin >= limit || offset >= limit - origin) {
        return 0;
    }
    UINTN room = limit - origin - offset;
    return room < side ? room : side;
}

// Stores the part of the MCU at (left, top) of the picture that lies inside the output.
void StoreMcu(UINTN left, UINTN top) {
    UINTN columns = VisiblePart(Decoder.left, left, Decoder.rowLength, Decoder.mcuWidth);
    UINTN rows = VisiblePart(Decoder.top, top, Decoder.rowCount, Decoder.mcuHeight);
    if (columns == 0 || rows == 0) {
        return;
    }
    Pixel* pixels = Decoder.output + (Decoder.top + top) * Decoder.rowLength + Decoder.left + left;
    JpegSamplePlane planes[JPEG_COMPONENTS];
    for (UINTN component = 0; component < Decoder.headers.frame.componentCount; component++) {
        planes[component] = Decoder.components[component].plane;
    }
    UINTN componentCount = Decoder.headers.frame.componentCount;
    bool whole = columns == Decoder.mcuWidth && rows == Decoder.mcuHeight;
    bool common = componentCount == 1 || Decoder.wholeWidthFactor != 0;
    if (whole && common && Decoder.flatMcu) {
        StoreFlatMcu(planes, componentCount, Decoder.components[LUMINANCE].blocksAcross,
                     Decoder.components[LUMINANCE].blocksDown, pixels, Decoder.rowLength);
        return;
    }
    if (componentCount == 1) {
        StoreGreyMcu(planes[LUMINANCE], {pixels, Decoder.rowLength, columns, rows});
        return;
    }
    if (whole && StoreWholeColourMcu(planes, Decoder.wholeWidthFactor, Decoder.wholeHeightFactor,
                                     pixels, Decoder.rowLength)) {
        return;
    }
    StoreColourMcu(planes, {pixels, Decoder.rowLength, columns, rows});
}

// Every restart interval after the first begins with its marker and with the DC predictions
// back at 0 (T.81 F.2.1.3.1).
bool RestartIfDue(UINTN mcu) {
    UINTN interval = Decoder.headers.restartInterval;
    if (interval == 0 || mcu == 0 || mcu % interval != 0) {
        return true;
    }
    if (!PassRestartMarker(&Decoder.bits, mcu / interval - 1)) {
        return false;
    }
    for (ComponentLayout& layout : Decoder.components) {
        layout.coder.predictor = 0;
    }
    return true;
}

// The MCUs row by row from the top, as the scan holds them.
bool DecodeScan() {
    const JpegFrame& frame = Decoder.headers.frame;
    UINTN columns = (frame.width + Decoder.mcuWidth - 1) / Decoder.mcuWidth;
    UINTN rows = (frame.height + Decoder.mcuHeight - 1) / Decoder.mcuHeight;
    UINTN mcu = 0;
    for (UINTN row = 0; row < rows; row++) {
        for (UINTN column = 0; column < columns; column++, mcu++) {
            if (!RestartIfDue(mcu) || !DecodeMcu()) {
                return false;
            }
            StoreMcu(column * Decoder.mcuWidth, row * Decoder.mcuHeight);
        }
    }
    return true;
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
    if (ScanJpegMarkers(image, imageSize, &Decoder.headers) != JPEG_RESULT_OK) {
        return false;
    }
    LayOutComponents();
    // A decode that broke off may have left coefficients behind.
    __builtin_memset(Decoder.coefficients, 0, sizeof(Decoder.coefficients));
    StartBitReader(&Decoder.bits, Decoder.headers.scanData, Decoder.headers.imageEnd);
    Decoder.output = output;
    Decoder.rowLength = rowLength;
    Decoder.rowCount = rowCount;
    Decoder.left = x;
    Decoder.top = y;
    return DecodeScan();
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
