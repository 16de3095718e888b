/*
 * Paints the current graphics mode black, then shows the text cursor even when painting failed;
 * the painting status is what the caller gets.
 */
#include "core/BlankGraphicsScreen.h"

#include "bootflow/ConsoleArrival.h"
#include "core/Globals.h"
#include "core/Memory.h"

namespace {

EFI_STATUS FillScreenBlack(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics) {
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    UINTN infoSize = 0;
    EFI_STATUS status = graphics->QueryMode(graphics, graphics->Mode->Mode, &infoSize, &info);
    if (EFI_ERROR(status)) {
        return status;
    }
    // Both sizes are taken out before the record is freed, since the fill below still needs them.
    UINTN width = info->HorizontalResolution;
    UINTN height = info->VerticalResolution;
    // QueryMode hands its record to the caller.
    FreeAndClear(&info);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = {0, 0, 0, 0};
    // A video fill reads the single pixel and repeats it over the width by height rectangle, so
    // the source coordinates and the row delta stay 0.
    return graphics->Blt(graphics, &black, EfiBltVideoFill, 0, 0, 0, 0, width, height, 0);
}

void ShowTextCursor() {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* textOutput = SystemTable->ConOut;
    if (textOutput != nullptr) {
        textOutput->EnableCursor(textOutput, TRUE);
    }
}

} // namespace

EFI_STATUS BlankGraphicsScreen() {
    EFI_STATUS status = EFI_SUCCESS;
    if (GraphicsOutput != nullptr && GraphicsOutput->Mode != nullptr) {
        status = FillScreenBlack(GraphicsOutput);
    }
    ShowTextCursor();
    return status;
}
