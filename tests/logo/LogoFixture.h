// What the logo tests stand under the driver: a machine with a display, the firmware's console
// control showing the logo's graphics screen, an OEM-badging protocol serving the pictures a test
// gives, a JPEG decoder protocol that paints one colour, and firmware volumes holding picture
// files.
#pragma once

#include "bootflow/ConsoleArrival.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/platform/JpegDecoder.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/GraphicsOutput.h"
#include "tests/support/HostTest.h"
#include "tools/lib/FirmwareVolumeWriter.h"

#include <cstring>
#include <vector>

namespace logo_test {

using Bytes = std::vector<uint8_t>;

struct BadgingPicture {
    Bytes data;
    EFI_BADGING_DISPLAY_ATTRIBUTE placement = EfiBadgingDisplayAttributeCustomized;
    UINTN x = 0;
    UINTN y = 0;
};

struct TextLocationCall {
    UINT32 location;
    UINTN width;
    UINTN height;
};

// Serves `logos` for type 0 and `badges` for type 1 by instance, each picture as a new pool
// copy. Text location n on a screen of W x H is (W / 2 + n, H / 2 + 10 n).
struct FakeBadging {
    EFI_OEM_BADGING_PROTOCOL protocol{GetImage, GetTextLocation};
    std::vector<BadgingPicture> logos;
    std::vector<BadgingPicture> badges;
    std::vector<TextLocationCall> textLocationCalls;
    UINTN imagesHandedOut = 0;

    static FakeBadging& From(EFI_OEM_BADGING_PROTOCOL* This) {
        return *reinterpret_cast<FakeBadging*>(This);
    }

    static EFI_STATUS EFIAPI GetImage(EFI_OEM_BADGING_PROTOCOL* This, UINT32* Instance,
                                      UINT32* Type, EFI_BADGING_FORMAT* Format, UINT8** ImageData,
                                      UINTN* ImageSize, EFI_BADGING_DISPLAY_ATTRIBUTE* Attribute,
                                      UINTN* CoordinateX, UINTN* CoordinateY) {
        FakeBadging& self = From(This);
        const std::vector<BadgingPicture>& list = *Type == 0 ? self.logos : self.badges;
        if (*Type > 1 || *Instance >= list.size()) {
            return EFI_NOT_FOUND;
        }
        const BadgingPicture& picture = list[*Instance];
        *ImageData = static_cast<UINT8*>(AllocateBuffer(picture.data.size()));
        std::memcpy(*ImageData, picture.data.data(), picture.data.size());
        *ImageSize = picture.data.size();
        *Format = EfiBadgingFormatBMP;
        *Attribute = picture.placement;
        *CoordinateX = picture.x;
        *CoordinateY = picture.y;
        *Instance += 1;
        self.imagesHandedOut++;
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI GetTextLocation(EFI_OEM_BADGING_PROTOCOL* This, UINT32 Location,
                                             UINTN ScreenWidth, UINTN ScreenHeight,
                                             UINTN* CoordinateX, UINTN* CoordinateY) {
        From(This).textLocationCalls.push_back({Location, ScreenWidth, ScreenHeight});
        *CoordinateX = ScreenWidth / 2 + Location;
        *CoordinateY = ScreenHeight / 2 + 10 * Location;
        return EFI_SUCCESS;
    }
};
static_assert(offsetof(FakeBadging, protocol) == 0);

// Decodes every picture to width x height pixels of one colour.
struct FakeJpegDecoder {
    JPEG_DECODER_PROTOCOL protocol{DecodeImage};
    UINTN width = 0;
    UINTN height = 0;
    uint32_t color = 0;
    UINTN calls = 0;

    static EFI_STATUS EFIAPI DecodeImage(JPEG_DECODER_PROTOCOL* This, const UINT8*, UINT32,
                                         EFI_GRAPHICS_OUTPUT_BLT_PIXEL** PixelBuffer,
                                         UINTN* PixelBufferSize, UINTN* Height, UINTN* Width,
                                         JPEG_DECODER_STATUS* DecoderStatus) {
        FakeJpegDecoder& self = *reinterpret_cast<FakeJpegDecoder*>(This);
        self.calls++;
        UINTN count = self.width * self.height;
        auto* pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(count * 4));
        for (UINTN i = 0; i < count; i++) {
            pixels[i] = {static_cast<UINT8>(self.color), static_cast<UINT8>(self.color >> 8),
                         static_cast<UINT8>(self.color >> 16), 0};
        }
        *PixelBuffer = pixels;
        *PixelBufferSize = count * 4;
        *Height = self.height;
        *Width = self.width;
        *DecoderStatus = JPEG_DECODE_OK;
        return EFI_SUCCESS;
    }
};
static_assert(offsetof(FakeJpegDecoder, protocol) == 0);

// Just enough of a JFIF picture to be told apart as one: start of image, then an APP0 segment
// whose identifier "JFIF" sits at bytes 6 to 9.
inline Bytes JfifPicture() {
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
            0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
}

// The picture with a comment segment carrying a text position, before the end of image.
inline Bytes WithTextPositionComment(Bytes picture, uint16_t x, uint16_t y) {
    Bytes comment = {0xFF,
                     0xFE,
                     0x00,
                     0x0A,
                     'C',
                     'O',
                     'L',
                     '$',
                     static_cast<uint8_t>(x),
                     static_cast<uint8_t>(x >> 8),
                     static_cast<uint8_t>(y),
                     static_cast<uint8_t>(y >> 8)};
    picture.insert(picture.end() - 2, comment.begin(), comment.end());
    return picture;
}

class LogoTest : public HostTest {
protected:
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        options.graphicsModes = GraphicsModes();
        return options;
    }
    virtual std::vector<host::GraphicsMode> GraphicsModes() const { return {{800, 600}}; }

    void SetUp() override {
        HostTest::SetUp();
        GraphicsOutput = firmware().graphics().protocol();
        InstallConsoleControlInGraphicsMode();
        // The console control lives as long as the machine; a test's leaks are counted after it.
        MarkPool();
    }

    // The driver only ever switches back to text, so a screen that starts in graphics mode shows
    // whether it did.
    void InstallConsoleControlInGraphicsMode() {
        EFI_HANDLE handle = firmware().framework().installConsoleControl();
        ASSERT_EQ(BootServices->HandleProtocol(handle, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
                                               reinterpret_cast<VOID**>(&ConsoleControl)),
                  EFI_SUCCESS);
        ASSERT_EQ(ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenGraphics),
                  EFI_SUCCESS);
    }
    EFI_CONSOLE_CONTROL_SCREEN_MODE ScreenMode() {
        return firmware().framework().consoleControlMode();
    }

    host::GraphicsOutput& Screen() { return firmware().graphics(); }

    void InstallBadging() { Install(&EFI_OEM_BADGING_PROTOCOL_GUID, &badging_.protocol); }
    void InstallJpegDecoder() { Install(&JPEG_DECODER_PROTOCOL_GUID, &jpegDecoder_.protocol); }

    void Install(const EFI_GUID* guid, void* interface) {
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(
            BootServices->InstallProtocolInterface(&handle, guid, EFI_NATIVE_INTERFACE, interface),
            EFI_SUCCESS);
    }

    // A firmware volume with one file per (name, picture), each picture as the file's raw
    // section after a freeform section, so that the raw section is found by its type.
    void MountPictureFiles(const std::vector<std::pair<EFI_GUID, Bytes>>& files) {
        std::vector<tools::FvFileSpec> specs;
        for (const auto& [name, picture] : files) {
            tools::FvFileSpec file;
            file.name = name;
            file.sections = {tools::FreeformSection(name, {1, 2, 3}), tools::RawSection(picture)};
            specs.push_back(file);
        }
        ASSERT_NE(firmware().framework().mountVolume(tools::BuildFirmwareVolume(specs)), nullptr);
    }

    std::vector<host::GraphicsOutput::BltCall> BufferToVideoCalls() {
        std::vector<host::GraphicsOutput::BltCall> calls;
        for (const auto& call : Screen().bltCalls()) {
            if (call.op == EfiBltBufferToVideo) {
                calls.push_back(call);
            }
        }
        return calls;
    }

    FakeBadging badging_;
    FakeJpegDecoder jpegDecoder_;
};

} // namespace logo_test
