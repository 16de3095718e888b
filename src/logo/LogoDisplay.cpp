/*
 * Puts the boot logo, its badges and later the text screen's small picture on the graphics output.
 * ShowLogo asks the badging protocol for pictures one after another and hands each to
 * ShowBadgingImage, which converts it, may change the graphics mode, draws it and records the text
 * locations. A position read from a logo is carried forward to the badges, so logos have to be
 * handled first. Without the protocol a single default logo takes the same path. RestoreTextScreen
 * goes back to text and draws its picture through ShowImage, which leaves badges and text
 * locations alone.
 */
#include "logo/LogoDisplay.h"

#include "boot/Variables.h"
#include "bootflow/ConsoleArrival.h"
#include "console/MessageArea.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "logo/GraphicsModes.h"
#include "logo/LogoFiles.h"
#include "logo/LogoPictures.h"

TextLocationRecord TextLocations;

namespace {

// Text cells of the text screen, in pixels.
constexpr UINTN TEXT_CELL_WIDTH = 8;
constexpr UINTN TEXT_CELL_HEIGHT = 19;
constexpr UINTN TEXT_SCREEN_ATTRIBUTE = 0x07;

// The position a logo names for the badges that follow it.
struct RememberedPosition {
    // While this is false the other fields are not used, and a badge keeps the placement and
    // coordinates GetImage gave it.
    bool set;
    UINT32 placement;
    INT64 x;
    INT64 y;
};

// What GetImage hands over for one picture.
struct BadgingPicture {
    // Filled by GetImage; ShowBadgingPictures frees it after each round, so nothing may hold on to
    // it longer.
    UINT8* data;
    UINTN size;
    UINT32 type;
    EFI_BADGING_DISPLAY_ATTRIBUTE placement;
    UINTN x;
    UINTN y;
};

// The first picture decides the mode when the screen is too small for it.
void FitFirstPicture(const PixelImage& image, BOOLEAN firstPicture, ScreenSize* screen) {
    // One dimension too large is enough: a 1024x600 picture on an 800x600 screen asks for another
    // mode. The switch gets `screen` to update, so callers go on with the size in use.
    if (firstPicture && (image.width > screen->width || image.height > screen->height)) {
        (void)SwitchToFirstFittingMode(GraphicsOutput, image.width, image.height, screen);
    }
}

// The protocol works out the locations for the size passed in, so this has to run after any mode
// switch. Each later picture overwrites the record and the variable.
void SaveTextLocations(EFI_OEM_BADGING_PROTOCOL* badging, ScreenSize screen) {
    if (!LogoShown || badging == nullptr) {
        return;
    }
    (void)badging->GetTextLocation(badging, BADGING_TEXT_SETUP_PROMPT, screen.width, screen.height,
                                   &TextLocations.X1, &TextLocations.Y1);
    (void)badging->GetTextLocation(badging, BADGING_TEXT_POST_CODE, screen.width, screen.height,
                                   &TextLocations.X2, &TextLocations.Y2);
    (void)WriteVariable(TEXT_LOCATIONS_VARIABLE_NAME, &SETUP_VARIABLE_GUID,
                        EFI_VARIABLE_BOOTSERVICE_ACCESS, &TextLocations, sizeof(TextLocations));
}

// A badge goes no further right or down than leaves it whole on the screen.
void KeepBadgeOnScreen(const PixelImage& image, ScreenSize screen, INT64* x, INT64* y) {
    // Signed arithmetic lets an oversized badge show up as a negative coordinate. On a screen 800
    // wide, a badge 100 wide asked for at 750 moves to 700, while one 900 wide gets -100, which
    // ShowBadgingImage then skips.
    INT64 right = static_cast<INT64>(screen.width) - static_cast<INT64>(image.width);
    INT64 bottom = static_cast<INT64>(screen.height) - static_cast<INT64>(image.height);
    *x = *x < right ? *x : right;
    *y = *y < bottom ? *y : bottom;
}

// Works on the raw file bytes, before conversion, so a logo that later fails to show still sets
// the position. A logo without a position leaves an earlier one in force.
void RememberLogoPosition(const BadgingPicture& picture, RememberedPosition* remembered) {
    UINT16 x = 0;
    UINT16 y = 0;
    PictureKind kind = PictureKindOf(picture.data, picture.size);
    bool found = false;
    if (kind == PICTURE_BMP && ReadBmpTextPosition(picture.data, picture.size, &x, &y)) {
        found = true;
        // A BMP logo at (0, 0) names the corner; a JPEG's position keeps the placement.
        if (x == 0 && y == 0) {
            remembered->placement = EfiBadgingDisplayAttributeLeftTop;
        }
    } else if (kind == PICTURE_JPEG) {
        found = FindJpegTextPosition(picture.data, picture.size, &x, &y);
    }
    if (found) {
        remembered->set = true;
        remembered->x = x;
        remembered->y = y;
    }
}

void ShowOneBadgingPicture(EFI_OEM_BADGING_PROTOCOL* badging, const BadgingPicture& picture,
                           RememberedPosition* remembered, BOOLEAN firstPicture) {
    UINT32 placement = picture.placement;
    INT64 x = static_cast<INT64>(picture.x);
    INT64 y = static_cast<INT64>(picture.y);
    if (picture.type == BADGING_TYPE_LOGO) {
        // A logo is itself drawn where GetImage put it; the position it names only affects badges
        // that come after it.
        RememberLogoPosition(picture, remembered);
    } else if (remembered->set) {
        placement = remembered->placement;
        x = remembered->x;
        y = remembered->y;
    }
    (void)ShowBadgingImage(picture.data, picture.size, placement, x, y, firstPicture, picture.type,
                           badging);
}

// Every logo first, then every badge; the protocol says when a kind has no more.
void ShowBadgingPictures(EFI_OEM_BADGING_PROTOCOL* badging) {
    UINT32 instance = 0;
    UINT32 type = BADGING_TYPE_LOGO;
    RememberedPosition remembered = {false, EfiBadgingDisplayAttributeCustomized, 0, 0};
    BOOLEAN firstPicture = TRUE;
    for (;;) {
        BadgingPicture picture = {nullptr, 0, type, EfiBadgingDisplayAttributeCustomized, 0, 0};
        EFI_BADGING_FORMAT format = EfiBadgingFormatUnknown;
        // GetImage gets a pointer to the kind, so it is given a copy: `type` steers this loop and
        // must change only below.
        UINT32 asked = type;
        EFI_STATUS status =
            badging->GetImage(badging, &instance, &asked, &format, &picture.data, &picture.size,
                              &picture.placement, &picture.x, &picture.y);
        // Any error counts as the end of the current kind. The first moves on from logos to
        // badges, with the instance counter started again at 0, and the second ends the loop.
        if (EFI_ERROR(status)) {
            // A failing call may still have left a buffer behind.
            FreeAndClear(&picture.data);
            if (type == BADGING_TYPE_BADGE) {
                return;
            }
            type = BADGING_TYPE_BADGE;
            instance = 0;
            continue;
        }
        ShowOneBadgingPicture(badging, picture, &remembered, firstPicture);
        FreeAndClear(&picture.data);
        // Cleared even when the picture could not be shown, since the result of showing it is
        // ignored.
        firstPicture = FALSE;
    }
}

void ShowDefaultLogo() {
    UINT8* picture = nullptr;
    UINTN pictureSize = 0;
    if (EFI_ERROR(ReadRawSectionFile(&DEFAULT_LOGO_FILE_GUID, &picture, &pictureSize))) {
        return;
    }
    (void)ShowBadgingImage(picture, pictureSize, EfiBadgingDisplayAttributeCenter, 0, 0, TRUE,
                           BADGING_TYPE_LOGO, nullptr);
    FreeAndClear(&picture);
}

// The picture's top-left corner goes to the text area's, which is centred on the screen. It is
// drawn in the mode the text screen uses, which it must not change. The rows it covers, rounded
// up, are kept clear of the message area.
UINTN ShowTextScreenPicture(ScreenSize screen) {
    UINT8* picture = nullptr;
    UINTN pictureSize = 0;
    if (EFI_ERROR(ReadRawSectionFile(&TEXT_SCREEN_PICTURE_FILE_GUID, &picture, &pictureSize))) {
        return 0;
    }
    // With 80 columns and 25 rows the text area is 640x475, so on an 800x600 screen the corner is
    // (80, 62). The subtraction is signed because the text area can be larger than the screen.
    INT64 textWidth = static_cast<INT64>(ScreenColumns * TEXT_CELL_WIDTH);
    INT64 textHeight = static_cast<INT64>(ScreenRows * TEXT_CELL_HEIGHT);
    INT64 x = (static_cast<INT64>(screen.width) - textWidth) / 2;
    INT64 y = (static_cast<INT64>(screen.height) - textHeight) / 2;
    // Stays 0 when the picture does not convert, and then no rows are reserved.
    UINTN height = 0;
    (void)ShowImage(picture, pictureSize, EfiBadgingDisplayAttributeLeftTop, x, y, FALSE, &height);
    FreeAndClear(&picture);
    // A height of 40 gives 58 / 19 = 3 rows, and 38 gives exactly 2.
    return (height + TEXT_CELL_HEIGHT - 1) / TEXT_CELL_HEIGHT;
}

} // namespace

EFI_STATUS ShowLogo() {
    EFI_OEM_BADGING_PROTOCOL* badging = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&EFI_OEM_BADGING_PROTOCOL_GUID, nullptr,
                                                     reinterpret_cast<VOID**>(&badging));
    if (EFI_ERROR(status) || badging == nullptr) {
        ShowDefaultLogo();
        return EFI_SUCCESS;
    }
    ShowBadgingPictures(badging);
    return EFI_SUCCESS;
}

EFI_STATUS ShowBadgingImage(const UINT8* picture, UINTN pictureSize, UINT32 placement, INT64 x,
                            INT64 y, BOOLEAN firstPicture, UINT32 type,
                            EFI_OEM_BADGING_PROTOCOL* badging) {
    ScreenSize screen = {};
    EFI_STATUS status = ReadScreenSize(GraphicsOutput, &screen);
    if (EFI_ERROR(status)) {
        return status;
    }
    PixelImage image = {};
    // Conversion comes before any mode switch, because the picture's size chooses the mode and a
    // bad picture should leave the screen as it is.
    status = ConvertBadgingPicture(picture, pictureSize, &image);
    if (EFI_ERROR(status)) {
        return status;
    }
    FitFirstPicture(image, firstPicture, &screen);
    if (type == BADGING_TYPE_LOGO && badging != nullptr) {
        (void)SwitchToSmallestFittingMode(GraphicsOutput, image.width, image.height, &screen);
    }
    // Clamped only now, against the size left by the switches above.
    if (type == BADGING_TYPE_BADGE) {
        KeepBadgeOnScreen(image, screen, &x, &y);
    }
    // Applies to logos as well: a negative coordinate skips the picture, and the pixels must be
    // freed on this path too.
    if (x < 0 || y < 0) {
        FreeAndClear(&image.pixels);
        return EFI_SUCCESS;
    }
    status = DrawPlacedImage(GraphicsOutput, screen, image, placement, x, y);
    FreeAndClear(&image.pixels);
    SaveTextLocations(badging, screen);
    return status;
}

EFI_STATUS ShowImage(const UINT8* picture, UINTN pictureSize, UINT32 placement, INT64 x, INT64 y,
                     BOOLEAN firstPicture, UINTN* shownHeight) {
    ScreenSize screen = {};
    EFI_STATUS status = ReadScreenSize(GraphicsOutput, &screen);
    if (EFI_ERROR(status)) {
        return status;
    }
    PixelImage image = {};
    status = ConvertFilePicture(picture, pictureSize, &image);
    if (EFI_ERROR(status)) {
        return status;
    }
    // Set before drawing, so the caller gets the height even if drawing fails.
    if (shownHeight != nullptr) {
        *shownHeight = image.height;
    }
    FitFirstPicture(image, firstPicture, &screen);
    status = DrawPlacedImage(GraphicsOutput, screen, image, placement, x, y);
    FreeAndClear(&image.pixels);
    return status;
}

void RestoreTextScreen() {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* textOutput = SystemTable->ConOut;
    if (textOutput == nullptr) {
        return;
    }
    if (ConsoleControl != nullptr) {
        (void)ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
    }
    ScreenSize screen = {};
    (void)ReadScreenSize(GraphicsOutput, &screen);
    SelectTextMode();
    textOutput->EnableCursor(textOutput, FALSE);
    textOutput->SetAttribute(textOutput, TEXT_SCREEN_ATTRIBUTE);
    textOutput->ClearScreen(textOutput);
    // The picture is drawn after ClearScreen, which would otherwise erase it, and its row count
    // tells the message area where it may begin.
    MessageAreaShow(ShowTextScreenPicture(screen));
}
