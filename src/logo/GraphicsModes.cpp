/*
 * Walks the graphics output's modes by number, asks for each one's resolution and switches to one
 * that holds the wanted size. One search stops at the first fit; the other goes through all modes
 * before switching, so either sets at most one mode. A true result means a fitting mode was found,
 * not that the switch succeeded.
 */
#include "logo/GraphicsModes.h"

#include "core/Memory.h"

namespace {

// QueryMode hands its record to the caller.
bool QueryResolution(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, UINT32 number, ScreenSize* size) {
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    UINTN infoSize = 0;
    EFI_STATUS status = graphics->QueryMode(graphics, number, &infoSize, &info);
    if (EFI_ERROR(status) || info == nullptr) {
        FreeAndClear(&info);
        return false;
    }
    *size = {info->HorizontalResolution, info->VerticalResolution};
    // The resolution is copied out above, so nothing refers to the record once it is freed.
    FreeAndClear(&info);
    return true;
}

bool Holds(ScreenSize mode, UINTN width, UINTN height) {
    return mode.width >= width && mode.height >= height;
}

// Without mode data the count is 0, so both searches end at once with false.
UINT32 ModeCount(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics) {
    return graphics->Mode != nullptr ? graphics->Mode->MaxMode : 0;
}

// A failed switch leaves the mode as it was, and so the size read back.
void SwitchTo(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, UINT32 number, ScreenSize* screen) {
    (void)graphics->SetMode(graphics, number);
    (void)ReadScreenSize(graphics, screen);
}

} // namespace

bool SwitchToFirstFittingMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, UINTN width, UINTN height,
                              ScreenSize* screen) {
    for (UINT32 number = 0; number < ModeCount(graphics); number++) {
        ScreenSize mode = {};
        if (QueryResolution(graphics, number, &mode) && Holds(mode, width, height)) {
            SwitchTo(graphics, number, screen);
            return true;
        }
    }
    return false;
}

bool SwitchToSmallestFittingMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, UINTN width, UINTN height,
                                 ScreenSize* screen) {
    bool found = false;
    UINT32 chosen = 0;
    ScreenSize choice = {};
    for (UINT32 number = 0; number < ModeCount(graphics); number++) {
        ScreenSize mode = {};
        if (!QueryResolution(graphics, number, &mode) || !Holds(mode, width, height)) {
            continue;
        }
        // The first fit must be taken unconditionally, as nothing is below the initial 0 x 0.
        // Either side being smaller is enough: for 640 x 480, 1024 x 768 gives way to a later 800
        // x 1280.
        if (!found || mode.width < choice.width || mode.height < choice.height) {
            found = true;
            chosen = number;
            choice = mode;
        }
    }
    if (found) {
        SwitchTo(graphics, chosen, screen);
    }
    return found;
}
