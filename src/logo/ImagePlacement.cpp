#include "logo/ImagePlacement.h"

#include "core/Memory.h"
#include "efi/framework/OemBadging.h"

namespace {

// Where an image lies along one axis: at the offset from the near edge (left or top), centred,
// or at the offset from the far edge (right or bottom).
enum Anchor : UINT8 { ANCHOR_NEAR, ANCHOR_CENTRE, ANCHOR_FAR };

struct PlacementRule {
    Anchor column;
    Anchor row;
};

// Indexed by the OEM-badging display attribute; left top and custom, and every code past the
// table, both take the offsets as the position itself.
constexpr PlacementRule PLACEMENT_RULES[] = {
    {ANCHOR_NEAR, ANCHOR_NEAR},     // left top
    {ANCHOR_CENTRE, ANCHOR_NEAR},   // centre top
    {ANCHOR_FAR, ANCHOR_NEAR},      // right top
    {ANCHOR_FAR, ANCHOR_CENTRE},    // right centre
    {ANCHOR_FAR, ANCHOR_FAR},       // right bottom
    {ANCHOR_CENTRE, ANCHOR_FAR},    // centre bottom
    {ANCHOR_NEAR, ANCHOR_FAR},      // left bottom
    {ANCHOR_NEAR, ANCHOR_CENTRE},   // left centre
    {ANCHOR_CENTRE, ANCHOR_CENTRE}, // centre
};
static_assert(sizeof(PLACEMENT_RULES) / sizeof(PLACEMENT_RULES[0]) ==
              EfiBadgingDisplayAttributeCustomized);

PlacementRule RuleOf(UINT32 placement) {
    if (placement < EfiBadgingDisplayAttributeCustomized) {
        return PLACEMENT_RULES[placement];
    }
    return {ANCHOR_NEAR, ANCHOR_NEAR};
}

constexpr UINTN LARGEST_COORDINATE = static_cast<UINTN>(INT64_MAX);

// False when the far-edge subtraction overflows; such a position is nowhere on any screen.
bool AxisDestination(Anchor anchor, UINTN screen, UINTN image, INT64 offset, INT64* destination) {
    switch (anchor) {
    case ANCHOR_NEAR:
        *destination = offset;
        return true;
    case ANCHOR_CENTRE:
        // Halving is an unsigned shift: an image larger than the screen lands far beyond the
        // screen's end rather than before its start, and so is not drawn at all.
        *destination = static_cast<INT64>((screen - image) >> 1);
        return true;
    case ANCHOR_FAR:
        if (screen > LARGEST_COORDINATE || image > LARGEST_COORDINATE) {
            return false;
        }
        return !__builtin_sub_overflow(static_cast<INT64>(screen) - static_cast<INT64>(image),
                                       offset, destination);
    }
    return false;
}

struct AxisCopy {
    UINTN source;
    UINTN destination;
    UINTN length;
};

// A destination before the screen's start moves the copy's start into the image by as much.
bool ClipAxis(INT64 destination, UINTN screen, UINTN image, AxisCopy* copy) {
    UINTN skip = 0;
    UINTN start = static_cast<UINTN>(destination);
    if (destination < 0) {
        skip = 0 - static_cast<UINTN>(destination);
        start = 0;
    }
    if (skip >= image || start >= screen) {
        return false;
    }
    UINTN imageLeft = image - skip;
    UINTN screenLeft = screen - start;
    *copy = {skip, start, imageLeft < screenLeft ? imageLeft : screenLeft};
    return true;
}

bool PlaceAxis(Anchor anchor, UINTN screen, UINTN image, INT64 offset, AxisCopy* copy) {
    INT64 destination = 0;
    return AxisDestination(anchor, screen, image, offset, &destination) &&
           ClipAxis(destination, screen, image, copy);
}

} // namespace

EFI_STATUS ReadScreenSize(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, ScreenSize* size) {
    if (graphics == nullptr || graphics->Mode == nullptr || graphics->Mode->Info == nullptr) {
        return EFI_UNSUPPORTED;
    }
    size->width = graphics->Mode->Info->HorizontalResolution;
    size->height = graphics->Mode->Info->VerticalResolution;
    return EFI_SUCCESS;
}

bool PlaceImage(UINT32 placement, ScreenSize screen, UINTN imageWidth, UINTN imageHeight, INT64 x,
                INT64 y, PlacedCopy* copy) {
    PlacementRule rule = RuleOf(placement);
    AxisCopy column = {};
    AxisCopy row = {};
    if (!PlaceAxis(rule.column, screen.width, imageWidth, x, &column) ||
        !PlaceAxis(rule.row, screen.height, imageHeight, y, &row)) {
        return false;
    }
    *copy = {column.source,   row.source,    column.destination,
             row.destination, column.length, row.length};
    return true;
}

EFI_STATUS DrawPlacedImage(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, ScreenSize screen,
                           const PixelImage& image, UINT32 placement, INT64 x, INT64 y) {
    PlacedCopy copy = {};
    if (!PlaceImage(placement, screen, image.width, image.height, x, y, &copy)) {
        return EFI_SUCCESS;
    }
    UINTN delta = 0;
    if (!CheckedMultiply(image.rowLength, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &delta)) {
        return EFI_INVALID_PARAMETER;
    }
    return graphics->Blt(graphics, image.pixels, EfiBltBufferToVideo, copy.sourceX, copy.sourceY,
                         copy.destinationX, copy.destinationY, copy.width, copy.height, delta);
}
