// The colour scheme: fifteen text attributes, by output position 1 to 15, that pop-ups and
// controls take through GetColorSchemeHook. The forms browser may change them at run time.
#pragma once

#include "efi/Base.h"

constexpr UINTN COLOR_SCHEME_SIZE = 15;

// Index 0 holds output position 1.
extern UINT8 ColorScheme[COLOR_SCHEME_SIZE];

// The default of GetColorSchemeHook: stores the scheme's attribute through each non-null output;
// returns null.
VOID* GetColorScheme(UINT8* output1, UINT8* output2, UINT8* output3, UINT8* output4, UINT8* output5,
                     UINT8* output6, UINT8* output7, UINT8* output8, UINT8* output9,
                     UINT8* output10, UINT8* output11, UINT8* output12, UINT8* output13,
                     UINT8* output14, UINT8* output15);

// The attribute at one output position (1 to 15) as GetColorSchemeHook gives it, so that a board's
// registered scheme applies; 0 for a position out of range or one the scheme leaves unset.
UINT8 ColorSchemeAttribute(UINTN position);
