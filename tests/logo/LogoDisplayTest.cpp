// The logo display: the default logo or the badging protocol's logos and badges, the position a
// logo names for the badges, the graphics mode a logo fits in, the text locations, and the text
// screen with its small picture once the logo comes down.
#include "logo/LogoDisplay.h"

#include "boot/Variables.h"
#include "console/MessageArea.h"
#include "console/ScreenBuffer.h"
#include "logo/LogoFiles.h"
#include "platform/host/TextConsole.h"
#include "tests/logo/BmpBuilder.h"
#include "tests/logo/LogoFixture.h"
#include "tests/support/JpegEncoder.h"

#include <algorithm>
#include <string>

namespace {

using logo_test::BadgingPicture;
using logo_test::Bytes;

// Runs ShowLogo, ShowBadgingImage and RestoreTextScreen on a simulated machine and checks what
// they leave behind: recorded blits, pixels, the screen mode and the driver's globals. Pictures
// reach the driver from mounted firmware volumes, from the fake badging protocol or straight as
// bytes, and must be in place before the call. Drawn() reduces the blit log to top-left corners in
// drawing order, which the placement checks compare. LogoModeTest swaps in a longer list of
// graphics modes, and RestoreTextScreenTest prepares the screen buffer first.
constexpr uint32_t LOGO_COLOR = 0x204060;
// Differs from the logo's colour, so a pixel check also tells which picture was drawn.
constexpr uint32_t BADGE_COLOR = 0xC0FFEE;

Bytes SolidBmp(uint32_t width, uint32_t height, uint32_t color) {
    return bmp::Build(bmp::Solid(width, height, color));
}

// The reserved words of the BMP file header carry the position. The 40 x 30 size matches what the
// JPEG cases set in the fake decoder, so both kinds of logo are placed alike.
Bytes LogoWithTextPosition(uint16_t x, uint16_t y) {
    bmp::Picture picture = bmp::Solid(40, 30, LOGO_COLOR);
    picture.reserved1 = x;
    picture.reserved2 = y;
    return bmp::Build(picture);
}

// A 20 x 10 badge asking for the bottom-right corner, 5 pixels in.
BadgingPicture CornerBadge() {
    return {SolidBmp(20, 10, BADGE_COLOR), EfiBadgingDisplayAttributeRightBottom, 5, 5};
}

struct Position {
    UINTN x;
    UINTN y;
    // EXPECT_EQ on vectors of positions needs this comparison.
    bool operator==(const Position&) const = default;
};

class ShowLogoTest : public logo_test::LogoTest {
protected:
    // Where each picture went, in drawing order.
    std::vector<Position> Drawn() {
        std::vector<Position> positions;
        // Only copies from a buffer to the screen are counted, so a plain fill of the screen does
        // not disturb the expected lists.
        for (const auto& call : BufferToVideoCalls()) {
            positions.push_back({call.dx, call.dy});
        }
        return positions;
    }
};

TEST_F(ShowLogoTest, WithoutBadgingTheDefaultLogoFileIsCentred) {
    ExpectNoLeaks();
    MountPictureFiles({{DEFAULT_LOGO_FILE_GUID, SolidBmp(200, 100, LOGO_COLOR)}});
    // The volume is mounted by now, so the memory it took is not counted as a leak of ShowLogo.
    MarkPool();
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    // Centred on 800 x 600: (800 - 200) / 2 = 300 and (600 - 100) / 2 = 250. The picture therefore
    // ends at pixel (499, 349), and the pixels just left and right of it stay 0.
    EXPECT_EQ(Drawn(), (std::vector<Position>{{300, 250}}));
    EXPECT_EQ(Screen().pixel(300, 250), LOGO_COLOR);
    EXPECT_EQ(Screen().pixel(499, 349), LOGO_COLOR);
    EXPECT_EQ(Screen().pixel(299, 250), 0u);
    EXPECT_EQ(Screen().pixel(500, 349), 0u);
}

TEST_F(ShowLogoTest, TheFirstVolumeThatHasTheFileGivesIt) {
    // The first volume holds only another file, so the search has to go on past it. The second and
    // third hold the same file name in different colours, and the pixel's colour shows that the
    // second one won.
    MountPictureFiles({{TEXT_SCREEN_PICTURE_FILE_GUID, SolidBmp(8, 8, BADGE_COLOR)}});
    MountPictureFiles({{DEFAULT_LOGO_FILE_GUID, SolidBmp(2, 2, LOGO_COLOR)}});
    MountPictureFiles({{DEFAULT_LOGO_FILE_GUID, SolidBmp(2, 2, BADGE_COLOR)}});
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    EXPECT_EQ(Drawn(), (std::vector<Position>{{399, 299}}));
    EXPECT_EQ(Screen().pixel(399, 299), LOGO_COLOR);
}

TEST_F(ShowLogoTest, WithoutBadgingOrDefaultLogoNothingIsDrawn) {
    ExpectNoLeaks();
    // Having no logo to show still counts as success.
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    EXPECT_TRUE(Screen().bltCalls().empty());
}

// The expected list holds the logo's own position first, then those of the two badges.
struct RememberedCase {
    const char* name;
    Bytes logo;
    std::vector<Position> expected;
};

// The logo is 40 x 30 at its own custom position (10, 10); two corner badges follow it.
TEST_F(ShowLogoTest, ALogosTextPositionMovesEveryLaterBadge) {
    InstallBadging();
    InstallJpegDecoder();
    // The JFIF bytes hold no image data, so the fake decoder supplies the size.
    jpegDecoder_.width = 40;
    jpegDecoder_.height = 30;
    // Left to itself, the corner badge goes to 800 - 20 - 5 = 775 and 600 - 10 - 5 = 585. A BMP's
    // (0, 0) counts as a position and overrides that. The fake protocol reports the BMP format for
    // every picture, so the JPEG rows also show that the kind is taken from the bytes.
    const RememberedCase cases[] = {
        {"BMP logo at (100, 200): badges there, custom",
         LogoWithTextPosition(100, 200),
         {{10, 10}, {100, 200}, {100, 200}}},
        {"BMP logo at (0, 0): badges in the top-left corner",
         LogoWithTextPosition(0, 0),
         {{10, 10}, {0, 0}, {0, 0}}},
        {"JPEG logo without a position: badges where they ask",
         logo_test::JfifPicture(),
         {{10, 10}, {775, 585}, {775, 585}}},
        {"JPEG logo with a position: badges there, custom",
         logo_test::WithTextPositionComment(logo_test::JfifPicture(), 120, 80),
         {{10, 10}, {120, 80}, {120, 80}}},
    };
    for (const RememberedCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The blit log runs on from row to row, so without this a row would also see the drawings
        // of the rows before it.
        Screen().clearBltCalls();
        // The logo stays at (10, 10) in all four rows: the position it names applies to the
        // badges, not to itself.
        badging_.logos = {{row.logo, EfiBadgingDisplayAttributeCustomized, 10, 10}};
        badging_.badges = {CornerBadge(), CornerBadge()};
        EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
        EXPECT_EQ(Drawn(), row.expected);
    }
}

TEST_F(ShowLogoTest, ALaterLogosPositionReplacesAnEarlierOne) {
    InstallBadging();
    InstallJpegDecoder();
    jpegDecoder_.width = 40;
    jpegDecoder_.height = 30;
    badging_.logos = {
        {LogoWithTextPosition(0, 0), EfiBadgingDisplayAttributeLeftTop, 0, 0},
        {logo_test::WithTextPositionComment(logo_test::JfifPicture(), 30, 40),
         EfiBadgingDisplayAttributeLeftTop, 0, 0},
    };
    badging_.badges = {CornerBadge()};
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    // The badge lands at (30, 40) from the second logo, not at (0, 0) from the first or at its own
    // corner (775, 585).
    EXPECT_EQ(Drawn(), (std::vector<Position>{{0, 0}, {0, 0}, {30, 40}}));
}

TEST_F(ShowLogoTest, EveryPictureHandedOutIsFreed) {
    ExpectNoLeaks();
    InstallBadging();
    badging_.logos = {{LogoWithTextPosition(100, 200)}};
    badging_.badges = {CornerBadge(), CornerBadge(), CornerBadge()};
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    // One logo and three badges make four pool copies. The count proves that they were really
    // handed out, so the leak check covers them.
    EXPECT_EQ(badging_.imagesHandedOut, 4u);
}

TEST_F(ShowLogoTest, PicturesThatDoNotConvertAreSkippedAndTheRestShown) {
    ExpectNoLeaks();
    InstallBadging();
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
    Bytes truncated = SolidBmp(4, 4, LOGO_COLOR);
    // Dropping the last byte is enough for the BMP to be refused as a whole rather than drawn in
    // part.
    truncated.resize(truncated.size() - 1);
    // The GIF is of no known kind, and the JPEG cannot be decoded because this test installs no
    // decoder.
    badging_.logos = {{gif}, {logo_test::JfifPicture()}};
    badging_.badges = {{truncated},
                       {SolidBmp(4, 4, BADGE_COLOR), EfiBadgingDisplayAttributeCustomized, 7, 9}};
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    EXPECT_EQ(Drawn(), (std::vector<Position>{{7, 9}}));
    EXPECT_EQ(Screen().pixel(7, 9), BADGE_COLOR);
}

TEST_F(ShowLogoTest, ABadgeIsKeptOnTheScreenOrSkippedWhenLarger) {
    InstallBadging();
    // The first badge would reach x = 850 and y = 630, so it is moved back to 800 - 100 = 700 and
    // 600 - 50 = 550. The other two are wider than 800 or higher than 600, so no position could
    // hold them.
    badging_.badges = {
        {SolidBmp(100, 50, BADGE_COLOR), EfiBadgingDisplayAttributeCustomized, 750, 580},
        {SolidBmp(900, 10, BADGE_COLOR), EfiBadgingDisplayAttributeCustomized, 0, 0},
        {SolidBmp(10, 700, BADGE_COLOR), EfiBadgingDisplayAttributeCustomized, 0, 0},
    };
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    EXPECT_EQ(Drawn(), (std::vector<Position>{{700, 550}}));
}

TEST_F(ShowLogoTest, ABadgeWithoutAGraphicsOutputFailsWithoutDrawing) {
    Bytes badge = SolidBmp(4, 4, BADGE_COLOR);
    GraphicsOutput = nullptr;
    // ShowLogo returns success even when it skips a picture, so the status is read from
    // ShowBadgingImage itself.
    EXPECT_EQ(
        ShowBadgingImage(badge.data(), badge.size(), 0, 0, 0, TRUE, BADGING_TYPE_BADGE, nullptr),
        EFI_UNSUPPORTED);
    EXPECT_TRUE(Screen().bltCalls().empty());
}

TEST_F(ShowLogoTest, AJpegBadgeNeedsThePlatformsDecoder) {
    Bytes jpeg = logo_test::JfifPicture();
    EXPECT_EQ(
        ShowBadgingImage(jpeg.data(), jpeg.size(), 0, 0, 0, TRUE, BADGING_TYPE_BADGE, nullptr),
        EFI_UNSUPPORTED);
    InstallJpegDecoder();
    jpegDecoder_.width = 3;
    jpegDecoder_.height = 2;
    jpegDecoder_.color = BADGE_COLOR;
    EXPECT_EQ(
        ShowBadgingImage(jpeg.data(), jpeg.size(), 0, 4, 5, TRUE, BADGING_TYPE_BADGE, nullptr),
        EFI_SUCCESS);
    // A 3 x 2 picture at (4, 5) covers x 4 to 6 and y 5 to 6, so (6, 6) is its last pixel and (7,
    // 6) lies just outside.
    EXPECT_EQ(Screen().pixel(6, 6), BADGE_COLOR);
    EXPECT_EQ(Screen().pixel(7, 6), 0u);
}

TEST_F(ShowLogoTest, TextLocationsAreAskedForTheScreenAndSavedWhileTheLogoIsShown) {
    InstallBadging();
    badging_.logos = {{SolidBmp(40, 30, LOGO_COLOR)}};
    LogoShown = FALSE;
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    // With LogoShown clear the protocol is not asked, although it is installed and has a logo to
    // give.
    EXPECT_TRUE(badging_.textLocationCalls.empty());

    LogoShown = TRUE;
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    ASSERT_EQ(badging_.textLocationCalls.size(), 2u);
    EXPECT_EQ(badging_.textLocationCalls[0].location, BADGING_TEXT_SETUP_PROMPT);
    EXPECT_EQ(badging_.textLocationCalls[1].location, BADGING_TEXT_POST_CODE);
    EXPECT_EQ(badging_.textLocationCalls[1].width, 800u);
    EXPECT_EQ(badging_.textLocationCalls[1].height, 600u);
    // For location n the fake answers from the screen size: on 800 x 600, n = 1 gives (401, 310)
    // and n = 2 gives (402, 320).
    EXPECT_EQ(TextLocations.X1, 401u);
    EXPECT_EQ(TextLocations.Y1, 310u);
    EXPECT_EQ(TextLocations.X2, 402u);
    EXPECT_EQ(TextLocations.Y2, 320u);

    UINT64 saved[4] = {};
    UINTN size = sizeof(saved);
    UINT32 attributes = 0;
    ASSERT_EQ(RuntimeServices->GetVariable(const_cast<CHAR16*>(TEXT_LOCATIONS_VARIABLE_NAME),
                                           &SETUP_VARIABLE_GUID, &attributes, &size, saved),
              EFI_SUCCESS);
    // Four 8-byte values, X1 first and Y2 last. Boot-services access alone makes the variable
    // volatile, so it does not outlive a reset, and it is out of reach once the operating system
    // runs.
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
    EXPECT_EQ(saved[0], 401u);
    EXPECT_EQ(saved[3], 320u);
}

class LogoModeTest : public ShowLogoTest {
protected:
    // In mode-number order the first mode of at least 1024 x 768 is not the smallest.
    std::vector<host::GraphicsMode> GraphicsModes() const override {
        // A 1024 x 768 logo tells the two searches apart: the first mode that holds it is 1280 x
        // 1024, the smallest is 1024 x 768.
        return {{800, 600}, {1280, 1024}, {1024, 768}, {640, 480}};
    }
};

TEST_F(LogoModeTest, ALogoLargerThanTheScreenSwitchesToTheFirstModeItFits) {
    ExpectNoLeaks();
    MountPictureFiles({{DEFAULT_LOGO_FILE_GUID, SolidBmp(1024, 768, LOGO_COLOR)}});
    MarkPool();
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    EXPECT_EQ(Screen().width(), 1280u);
    // Centred on the new mode, not the old one: (1280 - 1024) / 2 = 128 and (1024 - 768) / 2 =
    // 128.
    EXPECT_EQ(Drawn(), (std::vector<Position>{{128, 128}}));
}

TEST_F(LogoModeTest, ABadgingLogoTakesTheSmallestModeItFits) {
    InstallBadging();
    badging_.logos = {{SolidBmp(1024, 768, LOGO_COLOR), EfiBadgingDisplayAttributeCenter}};
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    EXPECT_EQ(Screen().width(), 1024u);
    EXPECT_EQ(Drawn(), (std::vector<Position>{{0, 0}}));

    // This logo would fit the current 1024 x 768 mode too, yet the mode drops to 640 x 480, the
    // smallest that holds 600 x 400.
    badging_.logos = {{SolidBmp(600, 400, LOGO_COLOR), EfiBadgingDisplayAttributeCenter}};
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    EXPECT_EQ(Screen().width(), 640u);
}

// Only the first picture may change the mode for its size, and a badge never takes a mode of its
// own.
TEST_F(LogoModeTest, LaterPicturesAndBadgesKeepTheMode) {
    InstallBadging();
    badging_.badges = {{SolidBmp(1024, 768, BADGE_COLOR)}, {SolidBmp(1300, 900, BADGE_COLOR)}};
    EXPECT_EQ(ShowLogo(), EFI_SUCCESS);
    // A width of 1280 rather than 1024 means the first badge got the first fitting mode, as the
    // default logo does, and not the smallest. The second badge, 1300 wide, fits no mode on the
    // list and is skipped, which leaves one position.
    EXPECT_EQ(Screen().width(), 1280u);
    EXPECT_EQ(Drawn(), (std::vector<Position>{{0, 0}}));
}

class RestoreTextScreenTest : public logo_test::LogoTest {
protected:
    void SetUp() override {
        LogoTest::SetUp();
        ASSERT_EQ(InitScreenBuffer(0x0F), EFI_SUCCESS);
        // InitScreenBuffer has run by now, so whatever it allocated stays out of the tests' leak
        // counts.
        MarkPool();
    }
};

// On 800 x 600 the 100 x 31 text area of 8 x 19 cells is 800 x 589, so its top-left corner is at
// (0, 5); a picture 40 pixels high covers three rows.
TEST_F(RestoreTextScreenTest, TheSmallPictureTakesTheRowsItCovers) {
    MountPictureFiles({{TEXT_SCREEN_PICTURE_FILE_GUID, SolidBmp(16, 40, LOGO_COLOR)}});
    RestoreTextScreen();
    EXPECT_EQ(ScreenMode(), EfiConsoleControlScreenText);
    EXPECT_EQ(ScreenColumns, 100u);
    EXPECT_EQ(ScreenRows, 31u);
    auto calls = BufferToVideoCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dx, 0u);
    EXPECT_EQ(calls[0].dy, 5u);
    EXPECT_EQ(MessageAreaShown, 1);
    // Two rows of 19 pixels reach only 38, so the 40-pixel picture needs a third, and messages
    // begin at row 3, counted from 0.
    EXPECT_EQ(MessageAreaTop, 3u);
}

// The driver's own JPEG decoder pads rows to whole MCUs; the copy keeps that row length.
TEST_F(RestoreTextScreenTest, AJpegPictureIsDrawnWithItsPaddedRows) {
    ExpectNoLeaks();
    MountPictureFiles({{TEXT_SCREEN_PICTURE_FILE_GUID, EncodeJpeg(RgbPicture(10, 40))}});
    MarkPool();
    RestoreTextScreen();
    auto calls = BufferToVideoCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].w, 10u);
    EXPECT_EQ(calls[0].h, 40u);
    // The blit's row length is in bytes: 10 pixels are padded to 16, at 4 bytes each, which gives
    // 64. With 40 instead, each row would start 6 pixels further off than the one before, and the
    // picture would come out slanted.
    EXPECT_EQ(calls[0].delta, 16u * 4);
    EXPECT_EQ(MessageAreaTop, 3u);
}

TEST_F(RestoreTextScreenTest, WithoutThePictureTheMessageAreaStartsAtTheTop) {
    ExpectNoLeaks();
    RestoreTextScreen();
    EXPECT_TRUE(Screen().bltCalls().empty());
    EXPECT_EQ(MessageAreaShown, 1);
    EXPECT_EQ(MessageAreaTop, 0u);
}

// The text mode of at least 100 x 31 is the console's mode 2.
TEST_F(RestoreTextScreenTest, TheConsoleIsClearedInTextModeWithTheCursorHidden) {
    // Drops the calls logged so far, so the search below can match only what RestoreTextScreen
    // does.
    firmware().console().clearCalls();
    RestoreTextScreen();
    std::vector<std::string> calls = firmware().console().callTexts();
    const std::vector<std::string> expected = {"SetMode(2)", "EnableCursor(FALSE)",
                                               "SetAttribute(0x07)", "ClearScreen()"};
    // Looks for the four calls as one unbroken run, with other console calls allowed before and
    // after. Their order matters because ClearScreen fills the screen using the attribute in force
    // at that moment.
    EXPECT_NE(std::search(calls.begin(), calls.end(), expected.begin(), expected.end()),
              calls.end())
        << ::testing::PrintToString(calls);
}

TEST_F(RestoreTextScreenTest, WithoutATextOutputNothingChanges) {
    MountPictureFiles({{TEXT_SCREEN_PICTURE_FILE_GUID, SolidBmp(16, 40, LOGO_COLOR)}});
    SystemTable->ConOut = nullptr;
    RestoreTextScreen();
    // The picture is there to be found, so the empty blit log shows that a missing console stops
    // the whole restore, the mode switch included.
    EXPECT_EQ(ScreenMode(), EfiConsoleControlScreenGraphics);
    EXPECT_TRUE(Screen().bltCalls().empty());
    EXPECT_EQ(MessageAreaShown, 0);
}

TEST_F(RestoreTextScreenTest, WithoutAGraphicsOutputOnlyTheTextScreenComesBack) {
    MountPictureFiles({{TEXT_SCREEN_PICTURE_FILE_GUID, SolidBmp(16, 40, LOGO_COLOR)}});
    GraphicsOutput = nullptr;
    RestoreTextScreen();
    EXPECT_TRUE(Screen().bltCalls().empty());
    // The text side does not depend on the graphics output. With no picture drawn, no rows are set
    // aside and the message area starts at row 0.
    EXPECT_EQ(MessageAreaShown, 1);
    EXPECT_EQ(MessageAreaTop, 0u);
}

} // namespace
