/*
 * Reduces a packed key to one class. DefaultKeyClass splits the key and asks just one helper,
 * ScanCodeClass when a scan code is set and CharacterClass otherwise. Nothing is stored, and a key
 * that neither helper knows becomes KEY_NONE.
 */
#include "core/KeyClasses.h"

#include "efi/SimpleTextInput.h"

namespace {

UINT32 ScanCodeClass(UINT16 scanCode) {
    switch (scanCode) {
    case SCAN_LEFT:
        return KEY_LEFT;
    case SCAN_RIGHT:
        return KEY_RIGHT;
    case SCAN_UP:
        return KEY_UP;
    case SCAN_DOWN:
        return KEY_DOWN;
    case SCAN_ESC:
        return KEY_ESCAPE;
    default:
        return KEY_NONE;
    }
}

UINT32 CharacterClass(CHAR16 character) {
    switch (character) {
    case u'\t':
        return KEY_TAB;
    case u'\r':
        return KEY_ENTER;
    case u'+':
        return KEY_PLUS;
    case u'-':
        return KEY_MINUS;
    case u'\b':
        return KEY_BACKSPACE;
    default:
        break;
    }
    // Only the unaccented Latin letters count; an accented one ends as KEY_NONE.
    if ((character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z')) {
        return KEY_LETTER;
    }
    if (character >= u'0' && character <= u'9') {
        return KEY_DIGIT;
    }
    return KEY_NONE;
}

} // namespace

UINT32 DefaultKeyClass(UINT32 key) {
    UINT16 scanCode = UINT16(key & 0xFFFF);
    if (scanCode != SCAN_NULL) {
        return ScanCodeClass(scanCode);
    }
    // For 0x00410000 the scan code is 0 and the character 0x41, 'A', which gives KEY_LETTER.
    return CharacterClass(CHAR16(key >> 16));
}
