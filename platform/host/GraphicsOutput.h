// The host graphics output: a UEFI graphics output protocol (UEFI 2.x, section 12.9) over a 32-bit
// framebuffer in blue-green-red-reserved order, with the modes a test gives, every Blt call
// recorded, and the screen readable pixel by pixel or saved as a PNG file. QueryMode hands out
// its information in pool memory of the current host firmware, which the caller frees.
#pragma once

#include "efi/GraphicsOutput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct GraphicsMode {
    uint32_t width;
    uint32_t height;
};

class GraphicsOutput {
public:
    // Mode 0 is current at start and the screen is black. Every mode needs a width and a height,
    // and there must be at least one.
    explicit GraphicsOutput(std::vector<GraphicsMode> modes);
    GraphicsOutput(const GraphicsOutput&) = delete;
    GraphicsOutput& operator=(const GraphicsOutput&) = delete;

    EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol() { return &interface_.protocol; }

    uint32_t width() const { return info_.HorizontalResolution; }
    uint32_t height() const { return info_.VerticalResolution; }
    // As stored: blue in the low byte, 0x00RRGGBB; the reserved byte of a Blt pixel is dropped,
    // as a display ignores it. Positions outside the screen throw std::out_of_range.
    uint32_t pixel(uint32_t x, uint32_t y) const;
    const std::vector<uint32_t>& frame() const { return frame_; }
    void setPixel(uint32_t x, uint32_t y, uint32_t value);

    // An 8-bit RGB PNG of the current screen; false when the file cannot be written.
    bool savePng(const std::string& path) const;

    // Every Blt call in order, refused ones too, with its arguments as passed.
    struct BltCall {
        EFI_GRAPHICS_OUTPUT_BLT_OPERATION op;
        UINTN sx, sy, dx, dy, w, h, delta;
    };
    const std::vector<BltCall>& bltCalls() const { return bltCalls_; }
    void clearBltCalls() { bltCalls_.clear(); }

private:
    struct Interface {
        EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
        GraphicsOutput* owner;
    };
    // A Blt call with Delta resolved, as the four operations see it.
    struct Transfer {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer;
        UINTN sourceX, sourceY, destinationX, destinationY, width, height, delta;
    };

    static GraphicsOutput& From(EFI_GRAPHICS_OUTPUT_PROTOCOL* This);
    static EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber,
                                       UINTN* SizeOfInfo,
                                       EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info);
    static EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber);
    static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                 EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX,
                                 UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
                                 UINTN Height, UINTN Delta);

    void switchMode(uint32_t number);
    EFI_STATUS blt(EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, const Transfer& transfer);
    bool rectanglesOnScreen(EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation,
                            const Transfer& transfer) const;
    bool onScreen(UINTN x, UINTN y, UINTN w, UINTN h) const;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bufferPixel(const Transfer& transfer, UINTN x, UINTN y) const;
    void videoFill(const Transfer& transfer);
    void videoToBuffer(const Transfer& transfer);
    void bufferToVideo(const Transfer& transfer);
    void videoToVideo(const Transfer& transfer);

    std::vector<GraphicsMode> modes_;
    Interface interface_{};
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_{};
    std::vector<uint32_t> frame_;
    std::vector<BltCall> bltCalls_;
};

} // namespace host
