// The line syntax of the board manifest: sections with their key-value entries, and the value
// forms (numbers, GUIDs, quoted texts, comma-separated lists). Knows nothing of what the keys
// mean.
#pragma once

#include "efi/Guid.h"
#include "tools/boardc/BoardDiagnostics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardc {

struct ManifestEntry {
    std::string key;
    std::string value;
    int line = 0;
    int keyColumn = 0;
    int valueColumn = 0;
};

struct ManifestSection {
    std::string kind;
    // The word after the kind in "[formset Main]"; empty when none.
    std::string argument;
    int line = 0;
    int column = 0;
    std::vector<ManifestEntry> entries;
};

// Null after reporting a line that is neither a section header, an entry, a comment nor blank,
// or an entry before the first section.
std::optional<std::vector<ManifestSection>>
SplitManifest(const std::string& fileName, const std::string& text, BoardDiagnostics* diagnostics);

// Decimal or 0x hexadecimal, at most 32 bits.
std::optional<uint32_t> ParseManifestNumber(const std::string& value);
// 8-4-4-4-12 hexadecimal digits.
std::optional<EFI_GUID> ParseManifestGuid(const std::string& value);
// A "quoted" text in which \" and \\ stand for " and \ and any other backslash for itself;
// the UTF-16 of its UTF-8 contents.
std::optional<std::u16string> ParseManifestText(const std::string& value);

struct ListItem {
    std::string text;
    int column = 0;
};
// Comma-separated items with surrounding blanks removed; an empty item is kept (and rejected by
// the caller) so that "a,,b" is not silently read as "a, b".
std::vector<ListItem> SplitManifestList(const std::string& value, int column);

} // namespace boardc
