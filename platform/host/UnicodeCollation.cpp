#include "platform/host/UnicodeCollation.h"

#include <cstddef>

namespace host {

namespace {

// Latin-1 letters pair 0xC0-0xDE with 0xE0-0xFE, except the multiplication and division signs;
// 0xDF and 0xFF have no partner inside Latin-1 and stay as they are.
constexpr char16_t LATIN1_MULTIPLY = 0xD7;
constexpr char16_t LATIN1_DIVIDE = 0xF7;
constexpr char16_t CASE_DISTANCE = 0x20;

// Characters an 8.3 directory entry cannot hold; they become '_'.
bool IsFatIllegal(char16_t character) {
    constexpr char16_t ILLEGAL[] = u"\"*+,/:;<=>?[\\]|";
    if (character < 0x20 || character == 0x7F || character > 0xFF) {
        return true;
    }
    for (const char16_t* scan = ILLEGAL; *scan != 0; scan++) {
        if (*scan == character) {
            return true;
        }
    }
    return false;
}

bool InRange(char16_t character, char16_t low, char16_t high) {
    char16_t variants[] = {character, FoldToLower(character), FoldToUpper(character)};
    for (char16_t variant : variants) {
        if (low <= variant && variant <= high) {
            return true;
        }
    }
    return false;
}

// `first` is the character after '[', `end` the closing ']'; a '-' between two characters
// makes a range, anywhere else it stands for itself.
bool SetContains(const char16_t* first, const char16_t* end, char16_t character) {
    while (first < end) {
        char16_t low = *first;
        char16_t high = low;
        bool range = first + 2 < end && first[1] == u'-';
        if (range) {
            high = first[2];
        }
        first += range ? 3 : 1;
        if (InRange(character, low, high)) {
            return true;
        }
    }
    return false;
}

// Code units taken by the pattern element at `pattern`: one, or a whole "[...]" set; 0 for a set
// without its ']', which can never match.
size_t ElementLength(const char16_t* pattern) {
    if (*pattern != u'[') {
        return 1;
    }
    const char16_t* end = pattern + 1;
    while (*end != 0 && *end != u']') {
        end++;
    }
    return *end == u']' ? static_cast<size_t>(end - pattern) + 1 : 0;
}

bool ElementMatches(const char16_t* element, size_t length, char16_t character) {
    if (*element == u'?') {
        return true;
    }
    if (*element == u'[') {
        return SetContains(element + 1, element + length - 1, character);
    }
    return FoldToLower(*element) == FoldToLower(character);
}

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL* This, const CHAR16* s1, const CHAR16* s2) {
    while (*s1 != 0 && FoldToLower(*s1) == FoldToLower(*s2)) {
        s1++;
        s2++;
    }
    return static_cast<INTN>(FoldToLower(*s1)) - static_cast<INTN>(FoldToLower(*s2));
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL* This, const CHAR16* String,
                          const CHAR16* Pattern) {
    return MatchesPattern(String, Pattern) ? TRUE : FALSE;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String) {
    for (; *String != 0; String++) {
        *String = FoldToLower(*String);
    }
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String) {
    for (; *String != 0; String++) {
        *String = FoldToUpper(*String);
    }
}

// The OEM code page of this firmware is Latin-1, so each byte is its own code point.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL* This, UINTN FatSize, const CHAR8* Fat,
                     CHAR16* String) {
    for (UINTN index = 0; index < FatSize && Fat[index] != 0; index++) {
        *String++ = static_cast<UINT8>(Fat[index]);
    }
    *String = 0;
}

// Dots and spaces are left out, since the name and extension fields hold neither; a NUL follows
// when the converted text is shorter than the field.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL* This, const CHAR16* String, UINTN FatSize,
                        CHAR8* Fat) {
    BOOLEAN replaced = FALSE;
    UINTN written = 0;
    for (; *String != 0 && written < FatSize; String++) {
        if (*String == u'.' || *String == u' ') {
            continue;
        }
        char16_t character = FoldToUpper(*String);
        if (IsFatIllegal(character)) {
            character = u'_';
            replaced = TRUE;
        }
        Fat[written++] = static_cast<CHAR8>(character);
    }
    if (written < FatSize) {
        Fat[written] = 0;
    }
    return replaced;
}

} // namespace

UnicodeCollation::UnicodeCollation(const char* languages) : languages_(languages) {
    protocol_ = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, languages_.c_str()};
}

char16_t FoldToLower(char16_t character) {
    bool ascii = character >= u'A' && character <= u'Z';
    bool latin1 = character >= 0xC0 && character <= 0xDE && character != LATIN1_MULTIPLY;
    return ascii || latin1 ? static_cast<char16_t>(character + CASE_DISTANCE) : character;
}

char16_t FoldToUpper(char16_t character) {
    bool ascii = character >= u'a' && character <= u'z';
    bool latin1 = character >= 0xE0 && character <= 0xFE && character != LATIN1_DIVIDE;
    return ascii || latin1 ? static_cast<char16_t>(character - CASE_DISTANCE) : character;
}

// Greedy matching that returns to the last '*' on a mismatch: at most text length times pattern
// length steps, so a pattern full of stars cannot make it exponential.
bool MatchesPattern(const char16_t* text, const char16_t* pattern) {
    const char16_t* starPattern = nullptr;
    const char16_t* starText = nullptr;
    while (*text != 0) {
        if (*pattern == u'*') {
            starPattern = ++pattern;
            starText = text;
            continue;
        }
        size_t length = *pattern != 0 ? ElementLength(pattern) : 0;
        if (length != 0 && ElementMatches(pattern, length, *text)) {
            pattern += length;
            text++;
            continue;
        }
        if (*pattern != 0 && length == 0) {
            return false;
        }
        if (starPattern == nullptr) {
            return false;
        }
        pattern = starPattern;
        text = ++starText;
    }
    while (*pattern == u'*') {
        pattern++;
    }
    return *pattern == 0;
}

} // namespace host
