/*
 * Sorts a picture by its leading bytes and hands it to a converter that fills a PixelImage. Each
 * converter gathers pixels and dimensions in locals first, so a failed call leaves the caller's
 * image as it was. Badging and file pictures part ways only at a JPEG, which goes to the
 * platform's decoder or to the driver's own. The text-position readers work on the raw picture
 * bytes without converting anything, and write x and y only when they return true.
 */
#include "logo/LogoPictures.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/platform/JpegDecoder.h"
#include "logo/BmpPixels.h"
#include "logo/JpegDecoder.h"

namespace {

constexpr UINTN JFIF_TAG_OFFSET = 6;
constexpr UINT8 JFIF_TAG[] = {'J', 'F', 'I', 'F'};
// A comment segment: 0xFF 0xFE, a 16-bit length, then its text.
constexpr UINT8 JPEG_COMMENT_MARKER = 0xFE;
constexpr UINTN COMMENT_TEXT_OFFSET = 4;
constexpr UINT8 TEXT_POSITION_TAG[] = {'C', 'O', 'L', '$'};
// Both offsets count from the 0xFF of the marker. With the marker at byte 20, the tag fills bytes
// 24 to 27, x is at 28 and y at 30.
constexpr UINTN TEXT_POSITION_X_OFFSET = 8;
constexpr UINTN TEXT_POSITION_Y_OFFSET = 10;

UINT16 ReadLittleEndian16(const UINT8* bytes) {
    // The low byte comes first, so 0x34 0x12 reads as 0x1234. Reading byte by byte also works at
    // odd addresses, where a comment segment may begin.
    return static_cast<UINT16>(bytes[0] | bytes[1] << 8);
}

bool HasBytesAt(const UINT8* picture, UINTN pictureSize, UINTN offset, const UINT8* bytes,
                UINTN length) {
    // The range test must come first, as it keeps the comparison from reading beyond a short
    // picture.
    return RangeFits(offset, length, pictureSize) &&
           CompareBytes(picture + offset, bytes, length) == 0;
}

EFI_STATUS ConvertBmp(const UINT8* picture, UINTN pictureSize, PixelImage* image) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
    UINTN pixelsSize = 0;
    UINTN width = 0;
    UINTN height = 0;
    // This converter returns height before width, while ConvertJpegToPixels returns width first.
    // All are UINTN pointers, so the compiler would not notice a swap.
    EFI_STATUS status =
        ConvertBmpToPixels(picture, pictureSize, &pixels, &pixelsSize, &height, &width);
    if (EFI_ERROR(status)) {
        return status;
    }
    *image = {pixels, width, height, width};
    return EFI_SUCCESS;
}

// The decoder is the platform's: a buffer smaller than the size it reports is refused rather than
// read past.
EFI_STATUS DecodeWithPlatform(JPEG_DECODER_PROTOCOL* decoder, const UINT8* picture,
                              UINTN pictureSize, PixelImage* image) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
    UINTN pixelsSize = 0;
    UINTN width = 0;
    UINTN height = 0;
    JPEG_DECODER_STATUS decoderStatus = JPEG_DECODE_OK;
    EFI_STATUS status = decoder->DecodeImage(decoder, picture, static_cast<UINT32>(pictureSize),
                                             &pixels, &pixelsSize, &height, &width, &decoderStatus);
    UINTN needed = 0;
    // Both products are checked for overflow, since a wrapped product could look small enough to
    // pass. A 1024 by 768 picture at 4 bytes a pixel needs 3,145,728 bytes, and a smaller reported
    // size is refused.
    if (!EFI_ERROR(status) &&
        (pixels == nullptr || !CheckedMultiply(width, height, &needed) ||
         !CheckedMultiply(needed, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &needed) ||
         needed > pixelsSize)) {
        status = EFI_UNSUPPORTED;
    }
    if (EFI_ERROR(status)) {
        // This also covers a decode that succeeded but was refused above, where the decoder's
        // buffer would otherwise be lost.
        FreeAndClear(&pixels);
        return status;
    }
    *image = {pixels, width, height, width};
    return EFI_SUCCESS;
}

EFI_STATUS ConvertJpegWithPlatform(const UINT8* picture, UINTN pictureSize, PixelImage* image) {
    JPEG_DECODER_PROTOCOL* decoder = nullptr;
    // The protocol takes a 32-bit size, so a larger picture is turned away before the cast in
    // DecodeWithPlatform could cut its length.
    if (pictureSize > 0xFFFFFFFF ||
        EFI_ERROR(BootServices->LocateProtocol(&JPEG_DECODER_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&decoder)))) {
        return EFI_UNSUPPORTED;
    }
    return DecodeWithPlatform(decoder, picture, pictureSize, image);
}

EFI_STATUS ConvertJpegWithOwnDecoder(const UINT8* picture, UINTN pictureSize, PixelImage* image) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
    UINTN pixelsSize = 0;
    UINTN width = 0;
    UINTN height = 0;
    UINTN rowLength = 0;
    // Unlike the other converters, this one reports a row length of its own. Code that walks the
    // pixels must step by it and not by width, or the rows would shift.
    EFI_STATUS status = ConvertJpegToPixels(picture, pictureSize, &pixels, &pixelsSize, &width,
                                            &height, &rowLength);
    if (EFI_ERROR(status)) {
        return status;
    }
    *image = {pixels, width, height, rowLength};
    return EFI_SUCCESS;
}

} // namespace

PictureKind PictureKindOf(const UINT8* picture, UINTN pictureSize) {
    if (IsBmpPicture(picture, pictureSize)) {
        return PICTURE_BMP;
    }
    // HasBytesAt does not test for null, so that is done here. The tag ends at byte 9, so a
    // picture under 10 bytes is never a JPEG.
    if (picture != nullptr &&
        HasBytesAt(picture, pictureSize, JFIF_TAG_OFFSET, JFIF_TAG, sizeof(JFIF_TAG))) {
        return PICTURE_JPEG;
    }
    return PICTURE_UNKNOWN;
}

EFI_STATUS ConvertBadgingPicture(const UINT8* picture, UINTN pictureSize, PixelImage* image) {
    switch (PictureKindOf(picture, pictureSize)) {
    case PICTURE_BMP:
        return ConvertBmp(picture, pictureSize, image);
    case PICTURE_JPEG:
        return ConvertJpegWithPlatform(picture, pictureSize, image);
    default:
        return EFI_UNSUPPORTED;
    }
}

EFI_STATUS ConvertFilePicture(const UINT8* picture, UINTN pictureSize, PixelImage* image) {
    switch (PictureKindOf(picture, pictureSize)) {
    case PICTURE_BMP:
        return ConvertBmp(picture, pictureSize, image);
    case PICTURE_JPEG:
        return ConvertJpegWithOwnDecoder(picture, pictureSize, image);
    default:
        return EFI_UNSUPPORTED;
    }
}

// Only the words themselves need to be there; whether the rest converts is the display's concern.
bool ReadBmpTextPosition(const UINT8* picture, UINTN pictureSize, UINT16* x, UINT16* y) {
    constexpr UINTN X_OFFSET = offsetof(BmpFileHeader, bfReserved1);
    constexpr UINTN Y_OFFSET = offsetof(BmpFileHeader, bfReserved2);
    // One range of 4 bytes covers both values because the two reserved words are neighbours in the
    // header.
    if (!IsBmpPicture(picture, pictureSize) || !RangeFits(X_OFFSET, 4, pictureSize)) {
        return false;
    }
    *x = ReadLittleEndian16(picture + X_OFFSET);
    *y = ReadLittleEndian16(picture + Y_OFFSET);
    return true;
}

// Every 0xFF 0xFE pair is looked at, as the pictures are small and their comments few; one whose
// text is something else, or that is cut short, does not end the search.
bool FindJpegTextPosition(const UINT8* picture, UINTN pictureSize, UINT16* x, UINT16* y) {
    if (picture == nullptr) {
        return false;
    }
    // Written as at + 1 < pictureSize, the bound holds for an empty picture too, where pictureSize
    // - 1 would wrap.
    for (UINTN at = 0; at + 1 < pictureSize; at++) {
        // The tag test vouches for bytes up to at + 7 and the last test for the 4 bytes of x and y
        // after it, so a match needs 12 bytes from the marker on.
        if (picture[at] != 0xFF || picture[at + 1] != JPEG_COMMENT_MARKER ||
            !HasBytesAt(picture, pictureSize, at + COMMENT_TEXT_OFFSET, TEXT_POSITION_TAG,
                        sizeof(TEXT_POSITION_TAG)) ||
            !RangeFits(at + TEXT_POSITION_X_OFFSET, 4, pictureSize)) {
            continue;
        }
        *x = ReadLittleEndian16(picture + at + TEXT_POSITION_X_OFFSET);
        *y = ReadLittleEndian16(picture + at + TEXT_POSITION_Y_OFFSET);
        return true;
    }
    return false;
}
