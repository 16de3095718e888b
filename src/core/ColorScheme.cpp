/*
 * Keeps the attribute table and hands it out by output position. ColorSchemeAttribute asks through
 * GetColorSchemeHook instead of reading the table, so whichever function the hook holds decides
 * the result.
 */
#include "core/ColorScheme.h"

#include "core/HookPoints.h"

// Each taker uses a position either as a foreground (low nibble) or as a background (high
// nibble): the pop-ups, for instance, are output 2 (white) on output 15 (blue background).
UINT8 ColorScheme[COLOR_SCHEME_SIZE] = {0x70, 0x0F, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                        0x70, 0x0F, 0x01, 0x70, 0x0F, 0x07, 0x10};

VOID* GetColorScheme(UINT8* output1, UINT8* output2, UINT8* output3, UINT8* output4, UINT8* output5,
                     UINT8* output6, UINT8* output7, UINT8* output8, UINT8* output9,
                     UINT8* output10, UINT8* output11, UINT8* output12, UINT8* output13,
                     UINT8* output14, UINT8* output15) {
    // Gathering the parameters in an array lets one loop pair them with the table: output1
    // receives entry 0 (0x70) and output15 entry 14 (0x10).
    UINT8* const outputs[COLOR_SCHEME_SIZE] = {output1,  output2,  output3,  output4,  output5,
                                               output6,  output7,  output8,  output9,  output10,
                                               output11, output12, output13, output14, output15};
    for (UINTN i = 0; i < COLOR_SCHEME_SIZE; i++) {
        if (outputs[i] != nullptr) {
            *outputs[i] = ColorScheme[i];
        }
    }
    return nullptr;
}

UINT8 ColorSchemeAttribute(UINTN position) {
    // Starting from 0 gives the result for a position out of range, and for a hook that stores
    // nothing.
    UINT8 attribute = 0;
    if (position < 1 || position > COLOR_SCHEME_SIZE) {
        return attribute;
    }
    UINT8* outputs[COLOR_SCHEME_SIZE] = {};
    // Only the wanted output is non-null. For position 4, outputs[3] points at attribute and
    // GetColorScheme stores entry 3, 0x01, there.
    outputs[position - 1] = &attribute;
    GetColorSchemeHook(outputs[0], outputs[1], outputs[2], outputs[3], outputs[4], outputs[5],
                       outputs[6], outputs[7], outputs[8], outputs[9], outputs[10], outputs[11],
                       outputs[12], outputs[13], outputs[14]);
    return attribute;
}
