// Framework OEM badging: the pictures the platform shows while it boots, the full-screen logo and
// the badges drawn over it, with where each goes. This board's version of the protocol also
// names the kind of picture asked for and has a second member that says where text may be drawn
// over the logo.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

inline constexpr EFI_GUID EFI_OEM_BADGING_PROTOCOL_GUID = {
    0x170E13C0, 0xBF1B, 0x4218, {0x87, 0x1D, 0x2A, 0xBD, 0xC6, 0xF8, 0x87, 0xBC}};

enum EFI_BADGING_FORMAT : UINT32 {
    EfiBadgingFormatBMP,
    EfiBadgingFormatJPEG,
    EfiBadgingFormatTIFF,
    EfiBadgingFormatGIF,
    EfiBadgingFormatUnknown
};

// Where a picture goes on a screen of W x H: a side or corner with the coordinates as distances
// from that edge, the centre, or (Custom) the coordinates as they are.
enum EFI_BADGING_DISPLAY_ATTRIBUTE : UINT32 {
    EfiBadgingDisplayAttributeLeftTop,
    EfiBadgingDisplayAttributeCenterTop,
    EfiBadgingDisplayAttributeRightTop,
    EfiBadgingDisplayAttributeCenterRight,
    EfiBadgingDisplayAttributeRightBottom,
    EfiBadgingDisplayAttributeCenterBottom,
    EfiBadgingDisplayAttributeLeftBottom,
    EfiBadgingDisplayAttributeCenterLeft,
    EfiBadgingDisplayAttributeCenter,
    EfiBadgingDisplayAttributeCustomized
};
static_assert(EfiBadgingDisplayAttributeCenter == 8);
static_assert(EfiBadgingDisplayAttributeCustomized == 9);

// Kinds of picture GetImage is asked for.
constexpr UINT32 BADGING_TYPE_LOGO = 0;
constexpr UINT32 BADGING_TYPE_BADGE = 1;

// Text locations GetTextLocation knows.
constexpr UINT32 BADGING_TEXT_SETUP_PROMPT = 1;
constexpr UINT32 BADGING_TEXT_POST_CODE = 2;

struct EFI_OEM_BADGING_PROTOCOL;

// Returns picture *Instance of kind *Type and advances *Instance; EFI_NOT_FOUND when there are no
// more. *ImageData is pool memory the caller frees.
typedef EFI_STATUS(EFIAPI* EFI_BADGING_GET_IMAGE)(EFI_OEM_BADGING_PROTOCOL* This, UINT32* Instance,
                                                  UINT32* Type, EFI_BADGING_FORMAT* Format,
                                                  UINT8** ImageData, UINTN* ImageSize,
                                                  EFI_BADGING_DISPLAY_ATTRIBUTE* Attribute,
                                                  UINTN* CoordinateX, UINTN* CoordinateY);
// Where text of that location goes on a screen of ScreenWidth x ScreenHeight pixels.
typedef EFI_STATUS(EFIAPI* EFI_BADGING_GET_TEXT_LOCATION)(EFI_OEM_BADGING_PROTOCOL* This,
                                                          UINT32 Location, UINTN ScreenWidth,
                                                          UINTN ScreenHeight, UINTN* CoordinateX,
                                                          UINTN* CoordinateY);

struct EFI_OEM_BADGING_PROTOCOL {
    EFI_BADGING_GET_IMAGE GetImage;
    EFI_BADGING_GET_TEXT_LOCATION GetTextLocation;
};
static_assert(sizeof(EFI_OEM_BADGING_PROTOCOL) == 16);
