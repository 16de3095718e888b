/*
 * Emulates a UEFI graphics output in ordinary process memory, so that drawing code can run and its
 * picture be inspected. The static protocol functions check their pointers, turn the protocol
 * pointer back into its object through From and hand the work to private methods. A Blt call is
 * logged, validated by blt and then carried out row by row by one of four copy routines, which
 * rely on those checks and make none themselves. The mode record, mode information and framebuffer
 * are shared state that switchMode changes together, so the size and the pixels agree.
 */
#include "platform/host/GraphicsOutput.h"

#include "platform/host/Firmware.h"
#include "platform/host/PngWriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace host {

namespace {

constexpr UINT32 GRAPHICS_INFO_VERSION = 0;
constexpr UINTN BYTES_PER_PIXEL = sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
constexpr uint32_t RGB_MASK = 0x00FFFFFF;

// Packs a Blt pixel into the framebuffer's form and leaves the reserved byte out: Blue 0x11, Green
// 0x22 and Red 0x33 give 0x00332211.
uint32_t StoredValue(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel) {
    return pixel.Blue | (uint32_t{pixel.Green} << 8) | (uint32_t{pixel.Red} << 16);
}

// The reverse of StoredValue: each cast keeps the low byte left after the shift, and the reserved
// byte becomes 0.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL BltPixelOf(uint32_t value) {
    return {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8),
            static_cast<UINT8>(value >> 16), 0};
}

// Start and length fit inside `limit` without the sum overflowing.
bool SpanFits(UINTN start, UINTN length, UINTN limit) {
    // The length is tested first so that limit - length cannot wrap. With limit 800 and length 10,
    // start 790 fits and 791 does not.
    return length <= limit && start <= limit - length;
}

} // namespace

GraphicsOutput::GraphicsOutput(std::vector<GraphicsMode> modes) : modes_(std::move(modes)) {
    // Both checks must precede switchMode(0), which indexes modes_ without a test of its own.
    if (modes_.empty()) {
        throw std::invalid_argument("a graphics output needs at least one mode");
    }
    for (const GraphicsMode& mode : modes_) {
        if (mode.width == 0 || mode.height == 0) {
            throw std::invalid_argument("a graphics mode needs a width and a height");
        }
    }
    // The protocol holds the address of mode_, and mode_ that of info_. They stay valid across
    // mode switches because both members are rewritten in place.
    interface_.protocol = {QueryMode, SetMode, Blt, &mode_};
    interface_.owner = this;
    mode_.MaxMode = static_cast<UINT32>(modes_.size());
    mode_.Info = &info_;
    mode_.SizeOfInfo = sizeof(info_);
    // Comes last because it completes the mode record and allocates the first framebuffer; until
    // then width() and height() are 0.
    switchMode(0);
}

uint32_t GraphicsOutput::pixel(uint32_t x, uint32_t y) const {
    if (x >= width() || y >= height()) {
        throw std::out_of_range("a pixel outside the screen");
    }
    // Rows follow each other without padding, so at width 800 the pixel at x 5, y 2 has index
    // 1605. Widening y first keeps the product from being cut to 32 bits.
    return frame_[static_cast<size_t>(y) * width() + x];
}

void GraphicsOutput::setPixel(uint32_t x, uint32_t y, uint32_t value) {
    if (x >= width() || y >= height()) {
        throw std::out_of_range("a pixel outside the screen");
    }
    // The mask gives direct writes the same form as Blt writes: 0xFF102030 is stored as
    // 0x00102030.
    frame_[static_cast<size_t>(y) * width() + x] = value & RGB_MASK;
}

bool GraphicsOutput::savePng(const std::string& path) const {
    std::vector<uint8_t> png = EncodePng(width(), height(), frame_);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Flushing before the state is tested brings out errors in bytes still buffered. A failed open
    // or write leaves the stream in a failed state, so it also ends as false here.
    return static_cast<bool>(file.flush());
}

// A new mode gets a new, black framebuffer; the mode record follows it.
void GraphicsOutput::switchMode(uint32_t number) {
    const GraphicsMode& mode = modes_[number];
    // Old pixels are overwritten even when the size stays the same, so setting the current mode
    // again clears the screen. The storage may move, so a framebuffer address must not be kept
    // across a switch.
    frame_.assign(static_cast<size_t>(mode.width) * mode.height, 0);
    info_ = {GRAPHICS_INFO_VERSION,
             mode.width,
             mode.height,
             PixelBlueGreenRedReserved8BitPerColor,
             {},
             mode.width};
    mode_.Mode = number;
    // Read after the assign, which may have moved the storage. The size below is in bytes: 800 by
    // 600 pixels give 1920000.
    mode_.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(frame_.data());
    mode_.FrameBufferSize = frame_.size() * BYTES_PER_PIXEL;
}

GraphicsOutput& GraphicsOutput::From(EFI_GRAPHICS_OUTPUT_PROTOCOL* This) {
    // Works because protocol is the first member of Interface, so both share one address. This
    // must be the pointer that protocol() returns: a copy of the protocol structure has no owner
    // behind it.
    return *reinterpret_cast<Interface*>(This)->owner;
}

// The information goes to the caller in pool memory, which it frees, as UEFI says.
EFI_STATUS EFIAPI GraphicsOutput::QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber,
                                            UINTN* SizeOfInfo,
                                            EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info) {
    if (This == nullptr || SizeOfInfo == nullptr || Info == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    GraphicsOutput& self = From(This);
    // Tested before the allocation, so a bad mode number takes no pool memory.
    if (ModeNumber >= self.modes_.size()) {
        return EFI_INVALID_PARAMETER;
    }
    VOID* buffer = nullptr;
    EFI_STATUS status = Firmware::Current().pool().allocatePool(
        EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION), &buffer);
    // The caller's two outputs are still untouched when the allocation fails.
    if (EFI_ERROR(status)) {
        return status;
    }
    const GraphicsMode& mode = self.modes_[ModeNumber];
    *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(buffer);
    **Info = {GRAPHICS_INFO_VERSION,
              mode.width,
              mode.height,
              PixelBlueGreenRedReserved8BitPerColor,
              {},
              mode.width};
    *SizeOfInfo = sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GraphicsOutput::SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber) {
    if (This == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    GraphicsOutput& self = From(This);
    // An unknown mode is EFI_UNSUPPORTED here but EFI_INVALID_PARAMETER in QueryMode; the current
    // mode and its picture are kept.
    if (ModeNumber >= self.modes_.size()) {
        return EFI_UNSUPPORTED;
    }
    self.switchMode(ModeNumber);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GraphicsOutput::Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                      EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                                      EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX,
                                      UINTN SourceY, UINTN DestinationX, UINTN DestinationY,
                                      UINTN Width, UINTN Height, UINTN Delta) {
    if (This == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    GraphicsOutput& self = From(This);
    // Logged before validation and with Delta unresolved, so the record shows what the caller
    // passed. A null This has returned already, as there is no object to log it in.
    self.bltCalls_.push_back(
        {BltOperation, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta});
    Transfer transfer{BltBuffer,    SourceX, SourceY, DestinationX,
                      DestinationY, Width,   Height,  Delta};
    return self.blt(BltOperation, transfer);
}

// UEFI 2.x, 12.9: a zero-sized rectangle, a missing buffer or any part of a rectangle off the
// screen is refused before a pixel changes. Delta 0 means rows of exactly Width pixels.
EFI_STATUS GraphicsOutput::blt(EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation,
                               const Transfer& request) {
    // The width limit keeps the multiplication by BYTES_PER_PIXEL below from wrapping. The
    // operation limit lets the default branches stand for EfiBltVideoToVideo.
    if (operation >= EfiGraphicsOutputBltOperationMax || request.width == 0 ||
        request.height == 0 || request.width > UINTN(-1) / BYTES_PER_PIXEL) {
        return EFI_INVALID_PARAMETER;
    }
    // A video-to-video copy never touches the buffer, so null is accepted for it.
    if (request.buffer == nullptr && operation != EfiBltVideoToVideo) {
        return EFI_INVALID_PARAMETER;
    }
    // The request is const, so Delta is resolved in a copy: width 10 with Delta 0 becomes 40 bytes
    // a row.
    Transfer transfer = request;
    if (transfer.delta == 0) {
        transfer.delta = transfer.width * BYTES_PER_PIXEL;
    }
    if (!rectanglesOnScreen(operation, transfer)) {
        return EFI_INVALID_PARAMETER;
    }
    switch (operation) {
    case EfiBltVideoFill:
        videoFill(transfer);
        break;
    case EfiBltVideoToBltBuffer:
        videoToBuffer(transfer);
        break;
    case EfiBltBufferToVideo:
        bufferToVideo(transfer);
        break;
    default:
        videoToVideo(transfer);
        break;
    }
    return EFI_SUCCESS;
}

// Only the rectangles on the screen are checked: the Blt buffer's extent is the caller's to know.
bool GraphicsOutput::rectanglesOnScreen(EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation,
                                        const Transfer& transfer) const {
    // Both sides are computed, but the switch uses just those that lie on the screen. The other
    // side's coordinates index the Blt buffer or, for a fill, go unused.
    bool source = onScreen(transfer.sourceX, transfer.sourceY, transfer.width, transfer.height);
    bool destination =
        onScreen(transfer.destinationX, transfer.destinationY, transfer.width, transfer.height);
    switch (operation) {
    case EfiBltVideoFill:
    case EfiBltBufferToVideo:
        return destination;
    case EfiBltVideoToBltBuffer:
        return source;
    default:
        return source && destination;
    }
}

bool GraphicsOutput::onScreen(UINTN x, UINTN y, UINTN w, UINTN h) const {
    return SpanFits(x, w, width()) && SpanFits(y, h, height());
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL* GraphicsOutput::bufferPixel(const Transfer& transfer, UINTN x,
                                                           UINTN y) const {
    // Delta counts bytes, not pixels, hence the byte pointer. With delta 40, the pixel at x 3, y 2
    // starts 92 bytes in.
    auto* bytes = reinterpret_cast<uint8_t*>(transfer.buffer);
    return reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(bytes + y * transfer.delta +
                                                            x * BYTES_PER_PIXEL);
}

void GraphicsOutput::videoFill(const Transfer& transfer) {
    // A fill reads a single pixel, the first in the buffer; Delta and the source coordinates play
    // no part.
    uint32_t value = StoredValue(*transfer.buffer);
    for (UINTN row = 0; row < transfer.height; row++) {
        uint32_t* line = &frame_[(transfer.destinationY + row) * width() + transfer.destinationX];
        std::fill(line, line + transfer.width, value);
    }
}

// The source coordinates select screen pixels and the destination coordinates a place in the
// buffer, so a part of a larger picture can be filled. Buffer bytes outside the rectangle keep
// their values.
void GraphicsOutput::videoToBuffer(const Transfer& transfer) {
    for (UINTN row = 0; row < transfer.height; row++) {
        const uint32_t* line = &frame_[(transfer.sourceY + row) * width() + transfer.sourceX];
        for (UINTN column = 0; column < transfer.width; column++) {
            *bufferPixel(transfer, transfer.destinationX + column, transfer.destinationY + row) =
                BltPixelOf(line[column]);
        }
    }
}

// Here the source coordinates index the buffer and the destination the screen, the opposite of
// videoToBuffer.
void GraphicsOutput::bufferToVideo(const Transfer& transfer) {
    for (UINTN row = 0; row < transfer.height; row++) {
        uint32_t* line = &frame_[(transfer.destinationY + row) * width() + transfer.destinationX];
        for (UINTN column = 0; column < transfer.width; column++) {
            line[column] = StoredValue(
                *bufferPixel(transfer, transfer.sourceX + column, transfer.sourceY + row));
        }
    }
}

// The rectangles may overlap, so the source is taken whole before the destination is written.
void GraphicsOutput::videoToVideo(const Transfer& transfer) {
    std::vector<uint32_t> copy;
    // Both rectangles were found to be on the screen, so this product is at most the framebuffer's
    // pixel count.
    copy.reserve(transfer.width * transfer.height);
    for (UINTN row = 0; row < transfer.height; row++) {
        const uint32_t* line = &frame_[(transfer.sourceY + row) * width() + transfer.sourceX];
        copy.insert(copy.end(), line, line + transfer.width);
    }
    for (UINTN row = 0; row < transfer.height; row++) {
        // Rows in the copy are packed at the rectangle's width, not the screen's: row 2 of a block
        // 10 wide starts at index 20.
        const uint32_t* source = &copy[row * transfer.width];
        std::copy(source, source + transfer.width,
                  &frame_[(transfer.destinationY + row) * width() + transfer.destinationX]);
    }
}

} // namespace host
