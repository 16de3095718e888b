// A Framework OEM-badging instance (efi/framework/OemBadging.h) that serves a fixed list of
// pictures: the logos and badges a machine was described with. An instance without pictures
// answers as a board whose platform supplies none: no image and no text location.
#pragma once

#include "efi/framework/OemBadging.h"

// One picture of the list: its kind (BADGING_TYPE_LOGO or BADGING_TYPE_BADGE), file format,
// bytes, and where it goes (a placement code with its x and y).
struct BadgingImage {
    UINT32 type;
    EFI_BADGING_FORMAT format;
    const UINT8* data;
    UINTN size;
    EFI_BADGING_DISPLAY_ATTRIBUTE attribute;
    UINTN x;
    UINTN y;
};

// Where text goes over the logo on a W x H screen, for a board with pictures: the setup prompt
// (location 1) at (W / 2 - 120, H - 100), in the lower middle where a logo leaves room; the POST
// code (location 2) at (W - 64, H - 40), in the bottom-right corner. A coordinate that would
// fall below 0 on a very small screen is 0.
constexpr UINTN BADGING_PROMPT_LEFT_OF_CENTRE = 120;
constexpr UINTN BADGING_PROMPT_ABOVE_BOTTOM = 100;
constexpr UINTN BADGING_POST_CODE_LEFT_OF_RIGHT = 64;
constexpr UINTN BADGING_POST_CODE_ABOVE_BOTTOM = 40;

// The protocol comes first, so that every member finds its list from This.
struct OemBadgingStandIn {
    EFI_OEM_BADGING_PROTOCOL Protocol;
    // Owned copies: the array and the bytes of every picture.
    BadgingImage* images;
    UINTN imageCount;
};
static_assert(offsetof(OemBadgingStandIn, Protocol) == 0);

// An instance serving copies of `images` in list order; `count` may be 0 and `images` then null.
// GetImage numbers the pictures of each kind from 0 in list order: instance n of a kind is the
// kind's (n + 1)-th picture, handed out in a fresh pool buffer the caller frees, and the instance
// is advanced; EFI_NOT_FOUND when the kind has no picture of that number. A picture without
// bytes is EFI_INVALID_PARAMETER; short pool memory EFI_OUT_OF_RESOURCES.
[[nodiscard]] EFI_STATUS CreateOemBadgingStandIn(const BadgingImage* images, UINTN count,
                                                 OemBadgingStandIn** badging);
void DestroyOemBadgingStandIn(OemBadgingStandIn** badging);

// Installs the protocol on *handle (a new handle when it is null) through the boot services.
[[nodiscard]] EFI_STATUS InstallOemBadgingStandIn(OemBadgingStandIn* badging, EFI_HANDLE* handle);
