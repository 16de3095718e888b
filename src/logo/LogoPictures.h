// The pictures of the logo display: telling a BMP from a JPEG, turning either into pixels, and
// reading the text position a logo picture carries for the badges drawn after it.
#pragma once

#include "logo/ImagePlacement.h"

enum PictureKind : UINT8 { PICTURE_BMP, PICTURE_JPEG, PICTURE_UNKNOWN };

// "BM" at the start is a BMP; otherwise "JFIF" at bytes 6 to 9 is a JPEG.
PictureKind PictureKindOf(const UINT8* picture, UINTN pictureSize);

// For pictures from the OEM-badging protocol: a BMP with the driver's own converter, a JPEG with
// the platform's JPEG decoder protocol (EFI_UNSUPPORTED without one). Rows are `width` long. On
// success the caller owns image->pixels.
[[nodiscard]] EFI_STATUS ConvertBadgingPicture(const UINT8* picture, UINTN pictureSize,
                                               PixelImage* image);

// For the driver's own picture files: both kinds with the driver's own converters; a JPEG's rows
// are its padded width long. On success the caller owns image->pixels.
[[nodiscard]] EFI_STATUS ConvertFilePicture(const UINT8* picture, UINTN pictureSize,
                                            PixelImage* image);

// A BMP logo's text position: the two reserved words of its file header. False for anything else.
bool ReadBmpTextPosition(const UINT8* picture, UINTN pictureSize, UINT16* x, UINT16* y);

// A JPEG logo's text position: from the first comment segment whose text begins with "COL$", the
// 16-bit little-endian values 8 and 10 bytes after the marker. False when there is none.
bool FindJpegTextPosition(const UINT8* picture, UINTN pictureSize, UINT16* x, UINT16* y);
