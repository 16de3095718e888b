#include "forms/FormatCheck.h"

bool FormatTakesIntegers(const CHAR16* format, UINTN integers) {
    UINTN used = 0;
    for (const CHAR16* at = format; at != nullptr && *at != 0; at++) {
        if (*at != u'%') {
            continue;
        }
        at++;
        if (*at == u'%') {
            continue;
        }
        while (*at >= u'0' && *at <= u'9') {
            at++;
        }
        if (*at != u'd' && *at != u'x' && *at != u'X') {
            return false;
        }
        if (++used > integers) {
            return false;
        }
    }
    return format != nullptr;
}
