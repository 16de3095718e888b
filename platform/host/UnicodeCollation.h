// The host Unicode collation protocol: case folding of ASCII and Latin-1, wildcard matching,
// and 8.3 FAT names in the OEM code page's ASCII range.
#pragma once

#include "efi/UnicodeCollation.h"

#include <string>

namespace host {

class UnicodeCollation {
public:
    // `languages` is the SupportedLanguages text: "en" for the current protocol GUID, "eng" for
    // an instance installed under the older one.
    explicit UnicodeCollation(const char* languages = "en");
    UnicodeCollation(const UnicodeCollation&) = delete;
    UnicodeCollation& operator=(const UnicodeCollation&) = delete;

    EFI_UNICODE_COLLATION_PROTOCOL* protocol() { return &protocol_; }

private:
    std::string languages_;
    EFI_UNICODE_COLLATION_PROTOCOL protocol_;
};

// The case rules the protocol applies, for host code that compares names the same way.
char16_t FoldToLower(char16_t character);
char16_t FoldToUpper(char16_t character);
bool MatchesPattern(const char16_t* text, const char16_t* pattern);

} // namespace host
