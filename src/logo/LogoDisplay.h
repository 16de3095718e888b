// The boot logo: the full-screen logo and the badges over it, from the platform's OEM-badging
// protocol or else from the default logo file, in a graphics mode they fit; where the boot-time
// text may go over them; and the text screen with its small picture once the logo comes down.
#pragma once

#include "efi/framework/OemBadging.h"

// Where text goes over the logo on the screen in use, as the badging protocol says: location 1
// for the setup prompt, location 2 for the POST code. Kept in the variable "StrLoc" as well.
struct TextLocationRecord {
    UINT64 X1;
    UINT64 Y1;
    UINT64 X2;
    UINT64 Y2;
};
static_assert(sizeof(TextLocationRecord) == 32);
static_assert(offsetof(TextLocationRecord, Y1) == 8);
static_assert(offsetof(TextLocationRecord, X2) == 16);
static_assert(offsetof(TextLocationRecord, Y2) == 24);

extern TextLocationRecord TextLocations;

// Vendor GUID: SETUP_VARIABLE_GUID; boot-service access only.
inline constexpr CHAR16 TEXT_LOCATIONS_VARIABLE_NAME[] = u"StrLoc";

// The handler of ShowLogoHook: every logo picture and then every badge of the badging protocol,
// badges at the position the logo names when it names one; without the protocol the default logo
// file, centred. Always EFI_SUCCESS: a boot without a logo goes on.
EFI_STATUS ShowLogo();

// Shows one badging picture (the caller keeps it). The first picture switches to a mode it fits
// in when it is larger than the screen; a logo with a badging protocol takes the smallest mode it
// fits in. A badge is kept inside the screen and skipped, with success, when it is larger. While
// the logo is shown the text locations are asked for the screen in use and saved. Fails without a
// graphics output or with a picture that does not convert.
EFI_STATUS ShowBadgingImage(const UINT8* picture, UINTN pictureSize, UINT32 placement, INT64 x,
                            INT64 y, BOOLEAN firstPicture, UINT32 type,
                            EFI_OEM_BADGING_PROTOCOL* badging);

// Shows one of the driver's own pictures (the caller keeps it), JPEGs through the driver's own
// decoder. *shownHeight, when given, gets the picture's height once it has converted.
EFI_STATUS ShowImage(const UINT8* picture, UINTN pictureSize, UINT32 placement, INT64 x, INT64 y,
                     BOOLEAN firstPicture, UINTN* shownHeight);

// Returns the console to text mode, cleared, with the small picture in the top-left corner of the
// text area and the boot-time message area below it.
void RestoreTextScreen();
