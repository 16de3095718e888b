// Where a picture or a row of text goes on the graphics screen, by the OEM-badging display
// attributes, and the one Blt that puts it there. The logo display and the text drawn over the
// logo both place their pixels through this.
#pragma once

#include "efi/GraphicsOutput.h"

struct ScreenSize {
    UINTN width;
    UINTN height;
};

// Pixels in a buffer whose rows are rowLength pixels apart; rowLength is at least width (a JPEG's
// rows are padded, a text row's length is the whole string's).
struct PixelImage {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels;
    UINTN width;
    UINTN height;
    UINTN rowLength;
};

// The part of an image that lands on the screen: a rectangle of the image starting at (sourceX,
// sourceY) drawn at (destinationX, destinationY).
struct PlacedCopy {
    UINTN sourceX;
    UINTN sourceY;
    UINTN destinationX;
    UINTN destinationY;
    UINTN width;
    UINTN height;
};

// The resolution of the graphics output's current mode; EFI_UNSUPPORTED without a graphics
// output or without mode information.
[[nodiscard]] EFI_STATUS ReadScreenSize(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, ScreenSize* size);

// Places an image of imageWidth x imageHeight with the display attribute `placement` and the
// offsets x and y (distances from the edges the attribute names, or the position itself for left
// top and custom). A negative destination is clipped: the copy starts that far into the image. The
// copy is cut at the screen's right and bottom edges. False when nothing of the image is on the
// screen.
bool PlaceImage(UINT32 placement, ScreenSize screen, UINTN imageWidth, UINTN imageHeight, INT64 x,
                INT64 y, PlacedCopy* copy);

// Places the image and copies what lands on the screen with one buffer-to-video Blt, whose row
// length is the image's own. EFI_SUCCESS without a Blt when nothing is on the screen.
EFI_STATUS DrawPlacedImage(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, ScreenSize screen,
                           const PixelImage& image, UINT32 placement, INT64 x, INT64 y);
