// Text drawn in graphics over the boot logo, and taking the logo down: two slots of the
// boot-manager interface, for the platform's boot-time components.
#pragma once

#include "efi/Status.h"

// Draws the text as one row of HII glyphs 19 pixels high, placed on the screen by the OEM-badging
// display attribute `placement` with the offsets x and y, in the two colours (graphics-output
// pixels, blue in the low byte). A character without a glyph is left out. EFI_UNSUPPORTED,
// drawing nothing, without the HII protocol, without a graphics output or while no logo is
// shown; otherwise the status of the last glyph fetched or drawn, EFI_SUCCESS for empty text.
EFI_STATUS EFIAPI DrawGraphicsString(const CHAR16* text, UINT64 x, UINT64 y, UINT32 placement,
                                     UINT32 foreground, UINT32 background);

// While the boot-time screen is up and the logo is shown: marks the logo as taken down and
// restores the text screen. EFI_UNSUPPORTED otherwise.
EFI_STATUS EFIAPI HideBootLogo();
