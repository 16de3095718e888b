// Text over the boot logo: a row of HII glyphs placed by the badging display attributes, refused
// when there is nothing to draw it on; and taking the logo down.
#include "logo/GraphicsString.h"

#include "bootflow/BootState.h"
#include "bootflow/PublishedInterfaces.h"
#include "console/MessageArea.h"
#include "console/ScreenBuffer.h"
#include "tests/logo/LogoFixture.h"

#include <string>

namespace {

// Strings are drawn on an 800 x 600 screen and checked twice: through the recorded Blt calls, for
// position and size, and through the screen's pixels, against glyphs rendered separately by the
// HII protocol. Drawing needs a shown logo, a graphics output and the HII protocol, so the main
// fixture provides all three and the refusal tests take away one at a time. HideBootLogoTest
// covers the way back to text, which needs a screen buffer instead of glyphs. Both colours are
// nonzero, so drawn background differs from untouched screen, which reads 0.
constexpr UINT32 FOREGROUND = 0x008399B1;
constexpr UINT32 BACKGROUND = 0x00102030;
constexpr char16_t MISSING = u'\uE000';

class GraphicsStringTest : public logo_test::LogoTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, as the database is installed into its firmware;
        // MarkPool comes last, once that installation is done.
        LogoTest::SetUp();
        hii_ = firmware().framework().installHiiDatabase();
        LogoShown = TRUE;
        MarkPool();
    }

    EFI_STATUS Draw(const std::u16string& text, UINT64 x, UINT64 y, UINT32 placement) {
        return DrawGraphicsString(text.c_str(), x, y, placement, FOREGROUND, BACKGROUND);
    }

    // What the glyphs of a string of narrow characters look like side by side, as 0x00RRGGBB.
    std::vector<uint32_t> Rendered(const std::u16string& text) {
        // One buffer for the whole row, 8 columns per character, so this works for narrow
        // characters only.
        std::vector<EFI_UGA_PIXEL> row(text.size() * 8 * GLYPH_HEIGHT);
        for (size_t i = 0; i < text.size(); i++) {
            std::u16string one(1, text[i]);
            UINT16 index = 0;
            UINT8* glyph = nullptr;
            UINT16 width = 0;
            EXPECT_EQ(hii_->GetGlyph(hii_, one.data(), &index, &glyph, &width, nullptr),
                      EFI_SUCCESS);
            EXPECT_EQ(hii_->GlyphToBlt(hii_, glyph, Uga(FOREGROUND), Uga(BACKGROUND), text.size(),
                                       8, GLYPH_HEIGHT, row.data() + 8 * i),
                      EFI_SUCCESS);
        }
        std::vector<uint32_t> values;
        for (const EFI_UGA_PIXEL& pixel : row) {
            values.push_back(pixel.Blue | pixel.Green << 8 | pixel.Red << 16);
        }
        return values;
    }

    // Reads line by line from the top, the same order as Rendered, so the two lists compare
    // directly.
    std::vector<uint32_t> ScreenRectangle(UINTN x, UINTN y, UINTN width, UINTN height) {
        std::vector<uint32_t> values;
        for (UINTN row = 0; row < height; row++) {
            for (UINTN column = 0; column < width; column++) {
                values.push_back(Screen().pixel(x + column, y + row));
            }
        }
        return values;
    }

    // The lowest byte is blue: 0x008399B1 becomes blue B1, green 99, red 83.
    static EFI_UGA_PIXEL Uga(UINT32 value) {
        return {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8),
                static_cast<UINT8>(value >> 16), 0};
    }

    EFI_HII_PROTOCOL* hii_ = nullptr;
};

struct PlacementCase {
    const char* name;
    UINT64 x;
    UINT64 y;
    UINT32 placement;
    UINTN expectedX;
    UINTN expectedY;
};

// "AB" is 16 x 19 pixels on the 800 x 600 screen.
TEST_F(GraphicsStringTest, TheRowIsPlacedByTheDisplayAttribute) {
    ExpectNoLeaks();
    // Centre is (800 - 16) / 2 = 392 and (600 - 19) / 2 = 290, rounded down. From the far edges,
    // 800 - 16 - 10 = 774 and 600 - 19 - 6 = 575.
    const PlacementCase cases[] = {
        {"centre", 0, 0, EfiBadgingDisplayAttributeCenter, 392, 290},
        {"right top, 10 from the right edge", 10, 30, EfiBadgingDisplayAttributeRightTop, 774, 30},
        {"custom", 350, 330, EfiBadgingDisplayAttributeCustomized, 350, 330},
        {"left bottom", 4, 6, EfiBadgingDisplayAttributeLeftBottom, 4, 575},
    };
    for (const PlacementCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Drops the calls of the previous row, so that the count of one below is about this row.
        Screen().clearBltCalls();
        ASSERT_EQ(Draw(u"AB", row.x, row.y, row.placement), EFI_SUCCESS);
        auto calls = BufferToVideoCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].dx, row.expectedX);
        EXPECT_EQ(calls[0].dy, row.expectedY);
        EXPECT_EQ(calls[0].w, 16u);
        EXPECT_EQ(calls[0].h, GLYPH_HEIGHT);
        // The row length is in bytes, 4 for each of the 16 pixels.
        EXPECT_EQ(calls[0].delta, 16u * 4);
        EXPECT_EQ(ScreenRectangle(row.expectedX, row.expectedY, 16, GLYPH_HEIGHT), Rendered(u"AB"));
    }
}

TEST_F(GraphicsStringTest, WithPlacementTwoTheRightEdgeIsXFromTheScreensRightEdge) {
    ASSERT_EQ(Draw(u"Setup", 10, 0, EfiBadgingDisplayAttributeRightTop), EFI_SUCCESS);
    auto calls = BufferToVideoCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(800 - (calls[0].dx + calls[0].w), 10u);
    // Five narrow glyphs are 40 pixels wide and cover columns 750 to 789; column 790 is the first
    // one left untouched.
    EXPECT_EQ(Screen().pixel(789, 0), BACKGROUND);
    EXPECT_EQ(Screen().pixel(790, 0), 0u);
}

TEST_F(GraphicsStringTest, AWideGlyphTakesSixteenColumns) {
    ASSERT_EQ(Draw(u"\u4E00", 0, 0, EfiBadgingDisplayAttributeLeftTop), EFI_SUCCESS);
    auto calls = BufferToVideoCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].w, 16u);
    // The glyph is one stroke on row 9, one pixel short of its right edge.
    EXPECT_EQ(Screen().pixel(0, 9), FOREGROUND);
    EXPECT_EQ(Screen().pixel(14, 9), FOREGROUND);
    EXPECT_EQ(Screen().pixel(15, 9), BACKGROUND);
    EXPECT_EQ(Screen().pixel(0, 8), BACKGROUND);
}

// A character without a glyph takes no room; the last glyph's status is the result.
TEST_F(GraphicsStringTest, ACharacterWithoutAGlyphIsLeftOut) {
    // The A is still drawn, as the first call below shows, so EFI_NOT_FOUND here does not mean an
    // empty screen.
    ASSERT_EQ(Draw(u"A" + std::u16string(1, MISSING), 0, 0, EfiBadgingDisplayAttributeLeftTop),
              EFI_NOT_FOUND);
    ASSERT_EQ(Draw(std::u16string(1, MISSING) + u"A", 100, 0, EfiBadgingDisplayAttributeLeftTop),
              EFI_SUCCESS);
    auto calls = BufferToVideoCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].w, 8u);
    EXPECT_EQ(calls[1].w, 8u);
    // The missing character before the A leaves no gap: the A starts at x itself.
    EXPECT_EQ(calls[1].dx, 100u);
}

TEST_F(GraphicsStringTest, NothingDrawnWhenNoGlyphIsFound) {
    EXPECT_EQ(Draw(std::u16string(2, MISSING), 0, 0, EfiBadgingDisplayAttributeLeftTop),
              EFI_NOT_FOUND);
    EXPECT_TRUE(Screen().bltCalls().empty());
}

// No lookup can fail in an empty string, so the result is success, unlike a string whose glyphs
// are all missing.
TEST_F(GraphicsStringTest, EmptyTextSucceedsWithoutDrawing) {
    EXPECT_EQ(Draw(u"", 0, 0, EfiBadgingDisplayAttributeCenter), EFI_SUCCESS);
    EXPECT_TRUE(Screen().bltCalls().empty());
}

TEST_F(GraphicsStringTest, RefusedWithoutALogoOrAGraphicsOutput) {
    LogoShown = FALSE;
    EXPECT_EQ(Draw(u"AB", 0, 0, EfiBadgingDisplayAttributeCenter), EFI_UNSUPPORTED);
    // Set again so that the second refusal can only come from the missing graphics output.
    LogoShown = TRUE;
    GraphicsOutput = nullptr;
    EXPECT_EQ(Draw(u"AB", 0, 0, EfiBadgingDisplayAttributeCenter), EFI_UNSUPPORTED);
    EXPECT_TRUE(Screen().bltCalls().empty());
}

// Leaves out the HII installation that GraphicsStringTest does in its set-up.
class GraphicsStringWithoutHiiTest : public logo_test::LogoTest {};

TEST_F(GraphicsStringWithoutHiiTest, RefusedWithoutTheHiiProtocol) {
    // With the logo shown, the HII protocol is the only thing lacking.
    LogoShown = TRUE;
    EXPECT_EQ(DrawGraphicsString(u"AB", 0, 0, 0, FOREGROUND, BACKGROUND), EFI_UNSUPPORTED);
    EXPECT_TRUE(Screen().bltCalls().empty());
}

// Callers reach these functions through the interface's pointers, so each slot must hold the right
// one; the unsupported slot can be called and answers EFI_UNSUPPORTED.
TEST_F(GraphicsStringTest, PublishedInTheBootManagerInterface) {
    EXPECT_EQ(BootManagerInterface.DrawGraphicsString, &DrawGraphicsString);
    EXPECT_EQ(BootManagerInterface.HideBootLogo, &HideBootLogo);
    EXPECT_EQ(BootManagerInterface.UnsupportedSlot(), EFI_UNSUPPORTED);
}

class HideBootLogoTest : public logo_test::LogoTest {
protected:
    void SetUp() override {
        LogoTest::SetUp();
        // Taking the logo down brings back the text screen, so the screen buffer is set up
        // beforehand.
        ASSERT_EQ(InitScreenBuffer(0x0F), EFI_SUCCESS);
    }
};

TEST_F(HideBootLogoTest, TakesTheLogoDownAndRestoresTheTextScreen) {
    LogoShown = TRUE;
    EXPECT_EQ(HideBootLogo(), EFI_SUCCESS);
    EXPECT_FALSE(LogoShown);
    EXPECT_EQ(ScreenMode(), EfiConsoleControlScreenText);
    EXPECT_EQ(MessageAreaShown, 1);
}

TEST_F(HideBootLogoTest, RefusedWithoutALogoOrAfterTheBootScreen) {
    LogoShown = FALSE;
    EXPECT_EQ(HideBootLogo(), EFI_UNSUPPORTED);
    LogoShown = TRUE;
    // The logo is shown again here, so the second refusal comes from the boot screen being over.
    BootScreenActive = FALSE;
    EXPECT_EQ(HideBootLogo(), EFI_UNSUPPORTED);
    // A refusal changes nothing: the logo flag, the graphics mode and the message area all stay as
    // they were.
    EXPECT_TRUE(LogoShown);
    EXPECT_EQ(ScreenMode(), EfiConsoleControlScreenGraphics);
    EXPECT_EQ(MessageAreaShown, 0);
}

} // namespace
