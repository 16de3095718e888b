/*
 * Turns raw FAT directory slots into named entries and resolves them to nodes. ReadDirectoryEntry
 * walks the slots from an index, collecting long-name pieces until the short entry they precede,
 * and falls back to the short name when the pieces do not fit it. FindDirectoryEntry repeats that
 * walk through nextIndex, and NodeOfEntry turns a found entry into the node for further reads.
 * VolumeLabel scans the root's raw slots itself, because the walk skips labels.
 */
#include "platform/host/FatDirectory.h"

#include "platform/host/UnicodeCollation.h"

#include <cstring>

namespace host {

namespace {

constexpr uint8_t ENTRY_FREE = 0x00;
constexpr uint8_t ENTRY_DELETED = 0xE5;
// A short name that really starts with 0xE5 stores 0x05 there, as 0xE5 marks a deleted entry.
constexpr uint8_t ENTRY_LEADING_E5 = 0x05;
constexpr uint8_t LAST_LONG_ENTRY = 0x40;
constexpr uint8_t LONG_ORDER_MASK = 0x3F;
constexpr uint8_t ATTRIBUTE_MASK = 0x3F;
// Twenty pieces of 13 units give room for 260 units.
constexpr uint8_t MAX_LONG_ENTRIES = 20;
constexpr size_t LONG_ENTRY_UNITS = 13;
constexpr uint8_t NT_LOWER_BASE = 0x08;
constexpr uint8_t NT_LOWER_EXTENSION = 0x10;

// A pieces count of 0 means no sequence is open, and next reaches 0 once the last expected piece
// is stored. The units start uninitialised and are read only after a complete sequence.
struct LongNameState {
    uint8_t pieces = 0;
    uint8_t next = 0;
    uint8_t checksum = 0;
    char16_t units[MAX_LONG_ENTRIES * LONG_ENTRY_UNITS];

    void reset() { pieces = next = 0; }
};

uint8_t ShortNameChecksum(const CHAR8* name) {
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; i++) {
        // Rotates the sum right by one bit and adds the next raw byte: 0x01 becomes 0x80 before
        // the addition.
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(name[i]));
    }
    return sum;
}

void StorePiece(LongNameState& state, const FAT_LONG_NAME_ENTRY& piece, uint8_t order) {
    // Orders count from 1, so piece 2 fills units 13 to 25. The caller must have checked the
    // range, or the write leaves the array.
    char16_t* at = state.units + (order - 1) * LONG_ENTRY_UNITS;
    for (size_t i = 0; i < 5; i++) {
        at[i] = piece.LDIR_Name1[i];
    }
    for (size_t i = 0; i < 6; i++) {
        at[5 + i] = piece.LDIR_Name2[i];
    }
    for (size_t i = 0; i < 2; i++) {
        at[11 + i] = piece.LDIR_Name3[i];
    }
}

// Pieces come last-first: the one flagged last opens the sequence with its order number, and
// each later one must carry the next lower number and the same checksum.
void TakeLongPiece(LongNameState& state, const FAT_DIRECTORY_ENTRY& entry) {
    FAT_LONG_NAME_ENTRY piece;
    std::memcpy(&piece, &entry, sizeof(piece));
    uint8_t order = piece.LDIR_Ord & LONG_ORDER_MASK;
    if (piece.LDIR_Type != 0 || piece.LDIR_FstClusLO != 0 || order == 0 ||
        order > MAX_LONG_ENTRIES || (piece.LDIR_Ord & 0x80) != 0) {
        state.reset();
        return;
    }
    // A flagged piece abandons any open sequence and starts anew. A 20-unit name arrives as 0x42
    // and then 0x01, taking next from 2 to 1 to 0.
    if ((piece.LDIR_Ord & LAST_LONG_ENTRY) != 0) {
        state.pieces = state.next = order;
        state.checksum = piece.LDIR_Chksum;
    }
    if (state.pieces == 0 || state.next != order || state.checksum != piece.LDIR_Chksum) {
        state.reset();
        return;
    }
    StorePiece(state, piece, order);
    state.next = order - 1;
}

// The name ends at a NUL or with the last piece; 0xFFFF pads only after the NUL.
std::u16string LongName(const LongNameState& state, const FAT_DIRECTORY_ENTRY& entry) {
    // A missing piece or a checksum of another short name means the pieces are not this entry's,
    // and the empty result selects the short name.
    if (state.pieces == 0 || state.next != 0 ||
        state.checksum != ShortNameChecksum(entry.DIR_Name)) {
        return {};
    }
    std::u16string name;
    for (size_t i = 0; i < state.pieces * LONG_ENTRY_UNITS && state.units[i] != 0; i++) {
        if (state.units[i] == 0xFFFF) {
            return {};
        }
        name.push_back(state.units[i]);
    }
    return name.size() <= FAT_MAX_NAME_LENGTH ? name : std::u16string{};
}

// Code-page bytes above ASCII are taken as Latin-1; lower case comes from the NT flags.
std::u16string ShortNamePart(const CHAR8* bytes, size_t length, bool lower) {
    std::u16string part;
    for (size_t i = 0; i < length; i++) {
        // Going through uint8_t keeps bytes above 0x7F from being sign-extended where CHAR8 is
        // signed.
        char16_t unit = static_cast<uint8_t>(bytes[i]);
        part.push_back(lower && unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
    }
    // Only the trailing padding goes; spaces inside a name stay.
    while (!part.empty() && part.back() == u' ') {
        part.pop_back();
    }
    return part;
}

// "README  TXT" with only the extension flag set becomes "README.txt". With no extension the dot
// is left out, which also keeps "." and ".." intact.
std::u16string ShortName(const FAT_DIRECTORY_ENTRY& entry) {
    std::u16string base = ShortNamePart(entry.DIR_Name, 8, (entry.DIR_NTRes & NT_LOWER_BASE) != 0);
    std::u16string extension =
        ShortNamePart(entry.DIR_Name + 8, 3, (entry.DIR_NTRes & NT_LOWER_EXTENSION) != 0);
    if (!base.empty() && static_cast<uint8_t>(entry.DIR_Name[0]) == ENTRY_LEADING_E5) {
        base[0] = 0xE5;
    }
    return extension.empty() ? base : base + u"." + extension;
}

EFI_STATUS ReadRawEntry(const FatVolume& volume, const FatNode& directory, ChainCursor* cursor,
                        uint32_t index, FAT_DIRECTORY_ENTRY* entry) {
    EFI_STATUS status = ReadNodeBytes(volume, directory, cursor, uint64_t{index} * sizeof(*entry),
                                      sizeof(*entry), entry);
    // A directory that fills its last cluster has no free slot to mark its end, so running off the
    // chain counts as the end too.
    return status == EFI_END_OF_FILE ? EFI_NOT_FOUND : status;
}

} // namespace

uint32_t FatDirEntry::firstCluster(const FatVolume& volume) const {
    // The high half of the cluster number is used on FAT32 only; for other types the field is
    // ignored.
    uint32_t high = volume.type == FAT_TYPE_32 ? entry.DIR_FstClusHI : 0;
    return high << 16 | entry.DIR_FstClusLO;
}

// The index counts raw slots and should be 0 or an earlier nextIndex: starting between a long
// name's pieces and its short entry loses the long name. The output is written only on success.
EFI_STATUS ReadDirectoryEntry(const FatVolume& volume, const FatNode& directory,
                              ChainCursor* cursor, uint32_t index, FatDirEntry* out) {
    LongNameState state;
    for (uint32_t i = index;; i++) {
        FAT_DIRECTORY_ENTRY entry;
        EFI_STATUS status = ReadRawEntry(volume, directory, cursor, i, &entry);
        if (status != EFI_SUCCESS) {
            return status;
        }
        // More entries than a directory may hold, and no end: a chain that loops.
        if (i >= FAT_MAX_DIRECTORY_ENTRIES) {
            return EFI_VOLUME_CORRUPTED;
        }
        uint8_t first = static_cast<uint8_t>(entry.DIR_Name[0]);
        if (first == ENTRY_FREE) {
            return EFI_NOT_FOUND;
        }
        if ((entry.DIR_Attr & ATTRIBUTE_MASK) == FAT_ATTR_LONG_NAME && first != ENTRY_DELETED) {
            TakeLongPiece(state, entry);
            continue;
        }
        // A deleted slot or a label breaks the sequence, so pieces before it cannot attach to a
        // later entry.
        if (first == ENTRY_DELETED || (entry.DIR_Attr & FAT_ATTR_VOLUME_ID) != 0) {
            state.reset();
            continue;
        }
        out->entry = entry;
        out->shortName = ShortName(entry);
        std::u16string longName = LongName(state, entry);
        out->name = longName.empty() ? out->shortName : longName;
        out->nextIndex = i + 1;
        return EFI_SUCCESS;
    }
}

bool FatNamesEqual(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Units are folded and compared one by one, so a surrogate pair counts as two units.
    for (size_t i = 0; i < a.size(); i++) {
        if (FoldToUpper(a[i]) != FoldToUpper(b[i])) {
            return false;
        }
    }
    return true;
}

EFI_STATUS FindDirectoryEntry(const FatVolume& volume, const FatNode& directory,
                              std::u16string_view name, FatDirEntry* out) {
    ChainCursor cursor;
    for (uint32_t index = 0;;) {
        EFI_STATUS status = ReadDirectoryEntry(volume, directory, &cursor, index, out);
        if (status != EFI_SUCCESS) {
            return status;
        }
        // Either name matches, so a file can be opened by its short alias. After a failure, out
        // may still hold the last entry examined.
        if (FatNamesEqual(out->name, name) || FatNamesEqual(out->shortName, name)) {
            return EFI_SUCCESS;
        }
        index = out->nextIndex;
    }
}

EFI_STATUS NodeOfEntry(const FatVolume& volume, const FatDirEntry& entry, FatNode* node) {
    uint32_t cluster = entry.firstCluster(volume);
    // A parent link stores cluster 0 for the root, which is not a data cluster and would fail the
    // check below.
    if (cluster == 0 && entry.isDirectory() && entry.shortName == u"..") {
        *node = RootNode(volume);
        return EFI_SUCCESS;
    }
    bool emptyFile = !entry.isDirectory() && entry.entry.DIR_FileSize == 0;
    // Cluster 0 is otherwise accepted only for a file of size 0; a directory with cluster 0 is
    // reported as corrupted.
    if (!(cluster == 0 && emptyFile) && !IsDataCluster(volume, cluster)) {
        return EFI_VOLUME_CORRUPTED;
    }
    *node = {false, cluster};
    return EFI_SUCCESS;
}

std::u16string VolumeLabel(const FatVolume& volume) {
    ChainCursor cursor;
    FAT_DIRECTORY_ENTRY entry;
    for (uint32_t i = 0; i < FAT_MAX_DIRECTORY_ENTRIES; i++) {
        if (ReadRawEntry(volume, RootNode(volume), &cursor, i, &entry) != EFI_SUCCESS ||
            entry.DIR_Name[0] == ENTRY_FREE) {
            return {};
        }
        // Long-name pieces carry the volume bit as well, so they must be ruled out before it is
        // tested.
        bool label = (entry.DIR_Attr & ATTRIBUTE_MASK) != FAT_ATTR_LONG_NAME &&
                     (entry.DIR_Attr & FAT_ATTR_VOLUME_ID) != 0;
        if (label && static_cast<uint8_t>(entry.DIR_Name[0]) != ENTRY_DELETED) {
            // A label uses all 11 bytes as one string, without a dot after the eighth.
            return ShortNamePart(entry.DIR_Name, 11, false);
        }
    }
    return {};
}

} // namespace host
