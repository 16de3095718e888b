#include "platform/framework/HiiGlyphs.h"

#include "core/Memory.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/framework/HiiPackageCheck.h"

namespace {

constexpr UINT32 NARROW_GLYPH_BYTES = GLYPH_HEIGHT;
constexpr UINT32 WIDE_GLYPH_BYTES = 2 * GLYPH_HEIGHT;

// The first of count glyphs sorted by UnicodeWeight whose weight is not below the character.
template <typename Glyph> UINTN LowerBound(const Glyph* glyphs, UINTN count, CHAR16 character) {
    UINTN low = 0;
    UINTN high = count;
    while (low < high) {
        UINTN middle = low + (high - low) / 2;
        if (glyphs[middle].UnicodeWeight < character) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

template <typename Glyph> const Glyph* Find(const Glyph* glyphs, UINTN count, CHAR16 character) {
    UINTN at = LowerBound(glyphs, count, character);
    return at < count && glyphs[at].UnicodeWeight == character ? &glyphs[at] : nullptr;
}

const EFI_NARROW_GLYPH* FindNarrow(const HiiGlyphStore& store, CHAR16 character) {
    const EFI_NARROW_GLYPH* glyph = Find(store.addedNarrow, store.addedNarrowCount, character);
    return glyph != nullptr ? glyph
                            : Find(store.font->narrowGlyphs, store.font->narrowCount, character);
}

const EFI_WIDE_GLYPH* FindWide(const HiiGlyphStore& store, CHAR16 character) {
    const EFI_WIDE_GLYPH* glyph = Find(store.addedWide, store.addedWideCount, character);
    return glyph != nullptr ? glyph
                            : Find(store.font->wideGlyphs, store.font->wideCount, character);
}

struct GlyphChoice {
    const UINT8* columns;
    UINT32 bytes;
};

// Both glyph kinds keep their first column at the same offset and a wide glyph's second column
// right after it, so one pointer serves GlyphToBlt for either.
bool TakeNarrow(const HiiGlyphStore& store, CHAR16 character, GlyphChoice* choice) {
    const EFI_NARROW_GLYPH* glyph = FindNarrow(store, character);
    if (glyph != nullptr) {
        *choice = {glyph->GlyphCol1, NARROW_GLYPH_BYTES};
    }
    return glyph != nullptr;
}

bool TakeWide(const HiiGlyphStore& store, CHAR16 character, GlyphChoice* choice) {
    const EFI_WIDE_GLYPH* glyph = FindWide(store, character);
    if (glyph != nullptr) {
        *choice = {glyph->GlyphCol1, WIDE_GLYPH_BYTES};
    }
    return glyph != nullptr;
}

bool ChooseGlyph(const HiiGlyphStore& store, CHAR16 character, bool wide, GlyphChoice* choice) {
    return wide ? TakeWide(store, character, choice) || TakeNarrow(store, character, choice)
                : TakeNarrow(store, character, choice) || TakeWide(store, character, choice);
}

// Inserts or replaces one glyph in a sorted table that has room for it.
template <typename Glyph> void Insert(Glyph* glyphs, UINTN* count, const UINT8* glyph) {
    CHAR16 character = ReadUint16(glyph);
    UINTN at = LowerBound(glyphs, *count, character);
    if (at == *count || glyphs[at].UnicodeWeight != character) {
        CopyBytes(&glyphs[at + 1], &glyphs[at], (*count - at) * sizeof(Glyph));
        *count += 1;
    }
    CopyBytes(&glyphs[at], glyph, sizeof(Glyph));
}

template <typename Glyph>
bool AddGlyphs(Glyph** glyphs, UINTN* count, const UINT8* source, UINTN sourceCount) {
    if (sourceCount == 0) {
        return true;
    }
    Glyph* grown = static_cast<Glyph*>(
        ReallocateBuffer(*glyphs, *count * sizeof(Glyph), (*count + sourceCount) * sizeof(Glyph)));
    if (grown == nullptr) {
        return false;
    }
    *glyphs = grown;
    for (UINTN i = 0; i < sourceCount; i++, source += sizeof(Glyph)) {
        // Weight 0 marks an unused slot in Framework font packages.
        if (ReadUint16(source) != 0) {
            Insert(*glyphs, count, source);
        }
    }
    return true;
}

// The narrow or wide state at index, from the markers before it.
bool WideBefore(const CHAR16* string, UINT32 index, bool* wide) {
    *wide = false;
    for (UINT32 i = 0; i < index; i++) {
        if (string[i] == 0) {
            return false;
        }
        *wide = string[i] == WIDE_CHAR ? true : string[i] == NARROW_CHAR ? false : *wide;
    }
    return true;
}

} // namespace

EFI_STATUS AddFontPackage(HiiGlyphStore* store, const EFI_HII_PACK_HEADER* package) {
    const UINT8* pack = PackBytes(package);
    UINT16 narrowCount = ReadUint16(pack + offsetof(EFI_HII_FONT_PACK, NumberOfNarrowGlyphs));
    UINT16 wideCount = ReadUint16(pack + offsetof(EFI_HII_FONT_PACK, NumberOfWideGlyphs));
    const UINT8* narrow = pack + sizeof(EFI_HII_FONT_PACK);
    const UINT8* wide = narrow + narrowCount * sizeof(EFI_NARROW_GLYPH);
    if (!AddGlyphs(&store->addedNarrow, &store->addedNarrowCount, narrow, narrowCount) ||
        !AddGlyphs(&store->addedWide, &store->addedWideCount, wide, wideCount)) {
        return EFI_OUT_OF_RESOURCES;
    }
    return EFI_SUCCESS;
}

void FreeGlyphStore(HiiGlyphStore* store) {
    FreeAndClear(&store->addedNarrow);
    FreeAndClear(&store->addedWide);
    store->addedNarrowCount = 0;
    store->addedWideCount = 0;
}

// Walks from *FirstMissing, which may follow an earlier call's missing character: the markers
// before it still set the width.
EFI_STATUS EFIAPI HiiTestString(EFI_HII_PROTOCOL* This, CHAR16* StringToTest, UINT32* FirstMissing,
                                UINT32* GlyphBufferSize) {
    bool wide = false;
    if (This == nullptr || StringToTest == nullptr || FirstMissing == nullptr ||
        GlyphBufferSize == nullptr || !WideBefore(StringToTest, *FirstMissing, &wide)) {
        return EFI_INVALID_PARAMETER;
    }
    const HiiGlyphStore& store = DatabaseOf(This)->glyphs;
    for (UINT32 i = *FirstMissing;; i++) {
        CHAR16 character = StringToTest[i];
        if (character == 0) {
            *FirstMissing = i;
            return EFI_SUCCESS;
        }
        if (IsWidthMarker(character)) {
            wide = character == WIDE_CHAR;
            continue;
        }
        GlyphChoice choice = {};
        if (!ChooseGlyph(store, character, wide, &choice)) {
            *FirstMissing = i;
            return EFI_NOT_FOUND;
        }
        if (__builtin_add_overflow(*GlyphBufferSize, choice.bytes, GlyphBufferSize)) {
            return EFI_BAD_BUFFER_SIZE;
        }
    }
}

// *InternalStatus carries the width between calls: WIDE_CHAR after a wide marker, anything else
// reads as narrow. *Index moves past the markers and the character, drawn or not.
EFI_STATUS EFIAPI HiiGetGlyph(EFI_HII_PROTOCOL* This, CHAR16* Source, UINT16* Index,
                              UINT8** GlyphBuffer, UINT16* BitWidth, UINT32* InternalStatus) {
    if (This == nullptr || Source == nullptr || Index == nullptr || GlyphBuffer == nullptr ||
        BitWidth == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    bool wide = InternalStatus != nullptr && *InternalStatus == WIDE_CHAR;
    UINT16 at = *Index;
    for (; IsWidthMarker(Source[at]); at++) {
        wide = Source[at] == WIDE_CHAR;
    }
    if (InternalStatus != nullptr) {
        *InternalStatus = wide ? WIDE_CHAR : NARROW_CHAR;
    }
    GlyphChoice choice = {};
    if (Source[at] == 0 || !ChooseGlyph(DatabaseOf(This)->glyphs, Source[at], wide, &choice)) {
        *Index = Source[at] == 0 ? at : static_cast<UINT16>(at + 1);
        return EFI_NOT_FOUND;
    }
    // The protocol hands out writable pointers; GlyphToBlt only reads through them.
    *GlyphBuffer = const_cast<UINT8*>(choice.columns);
    *BitWidth = choice.bytes == WIDE_GLYPH_BYTES ? 2 * GLYPH_WIDTH : GLYPH_WIDTH;
    *Index = static_cast<UINT16>(at + 1);
    return EFI_SUCCESS;
}

// One glyph of Width x Height pixels into a row of Count glyph cells of that width, as the
// caller lays out a whole string: the buffer's rows are Count x Width pixels long.
EFI_STATUS EFIAPI HiiGlyphToBlt(EFI_HII_PROTOCOL* This, UINT8* GlyphBuffer,
                                EFI_UGA_PIXEL Foreground, EFI_UGA_PIXEL Background, UINTN Count,
                                UINTN Width, UINTN Height, EFI_UGA_PIXEL* BltBuffer) {
    UINTN rowLength = 0;
    if (This == nullptr || GlyphBuffer == nullptr || BltBuffer == nullptr || Width == 0 ||
        Width > 2 * GLYPH_WIDTH || Height > GLYPH_HEIGHT || Count == 0 ||
        !CheckedMultiply(Count, Width, &rowLength)) {
        return EFI_INVALID_PARAMETER;
    }
    for (UINTN y = 0; y < Height; y++) {
        EFI_UGA_PIXEL* row = BltBuffer + y * rowLength;
        for (UINTN x = 0; x < Width; x++) {
            UINT8 bits = GlyphBuffer[(x / GLYPH_WIDTH) * GLYPH_HEIGHT + y];
            row[x] = (bits & (0x80 >> (x % GLYPH_WIDTH))) != 0 ? Foreground : Background;
        }
    }
    return EFI_SUCCESS;
}
