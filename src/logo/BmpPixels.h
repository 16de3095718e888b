// Windows bitmap pictures (the logo and badge files) into graphics-output pixels. Only what the
// firmware's pictures use is read: uncompressed rows of 4, 8 or 24 bits per pixel, stored bottom
// row first, with the palette right after the 54 bytes of the two headers.
#pragma once

#include "efi/GraphicsOutput.h"

// BITMAPFILEHEADER followed by BITMAPINFOHEADER, with their field names.
#pragma pack(push, 1)
struct BmpFileHeader {
    UINT8 bfType[2];
    UINT32 bfSize;
    // Unused by the format; a logo carries the position of the text drawn over it here.
    UINT16 bfReserved1;
    UINT16 bfReserved2;
    UINT32 bfOffBits;
    UINT32 biSize;
    UINT32 biWidth;
    UINT32 biHeight;
    UINT16 biPlanes;
    UINT16 biBitCount;
    UINT32 biCompression;
    UINT32 biSizeImage;
    UINT32 biXPelsPerMeter;
    UINT32 biYPelsPerMeter;
    UINT32 biClrUsed;
    UINT32 biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BmpFileHeader) == 54);
static_assert(offsetof(BmpFileHeader, bfReserved1) == 6);
static_assert(offsetof(BmpFileHeader, bfReserved2) == 8);
static_assert(offsetof(BmpFileHeader, bfOffBits) == 10);
static_assert(offsetof(BmpFileHeader, biWidth) == 18);
static_assert(offsetof(BmpFileHeader, biHeight) == 22);
static_assert(offsetof(BmpFileHeader, biBitCount) == 28);
static_assert(offsetof(BmpFileHeader, biCompression) == 30);

// Palette entries (blue, green, red, reserved) start right after the headers.
constexpr UINTN BMP_PALETTE_OFFSET = sizeof(BmpFileHeader);

// Whether the picture starts with "BM".
bool IsBmpPicture(const UINT8* picture, UINTN pictureSize);

// Copies the headers out of a picture of at least sizeof(BmpFileHeader) bytes; false when it is
// shorter.
bool ReadBmpHeader(const UINT8* picture, UINTN pictureSize, BmpFileHeader* header);

// Converts the picture of pictureSize bytes into width x height pixels, top row first. A null
// *pixels has a buffer allocated that the caller owns; a given buffer whose *pixelsSize is too
// small gets *pixelsSize set to the size needed and EFI_BUFFER_TOO_SMALL. EFI_UNSUPPORTED for
// anything but an uncompressed 4-, 8- or 24-bit bitmap with pixels whose byte count fits 32 bits;
// EFI_INVALID_PARAMETER when its headers, rows or palette reach past pictureSize.
[[nodiscard]] EFI_STATUS ConvertBmpToPixels(const UINT8* picture, UINTN pictureSize,
                                            EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixels,
                                            UINTN* pixelsSize, UINTN* height, UINTN* width);
