// Choosing the graphics mode a logo picture fits in.
#pragma once

#include "logo/ImagePlacement.h"

// Switches the graphics output to the first mode, in mode-number order, of at least width x
// height and reads the screen size again. False, changing nothing, when no mode is that large.
bool SwitchToFirstFittingMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, UINTN width, UINTN height,
                              ScreenSize* screen);

// Switches to the smallest mode of at least width x height: a later mode replaces the choice when
// it is narrower or lower than the choice. False, changing nothing, when no mode is that large.
bool SwitchToSmallestFittingMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics, UINTN width, UINTN height,
                                 ScreenSize* screen);
