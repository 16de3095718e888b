#include "forms/InternedStrings.h"

#include "console/Strings.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"

namespace {

// A text InternHiiString added. Token 0 marks a free slot: the database never hands out 0 for a
// new string, since a reference of 0 is how a new one is asked for.
struct InternedString {
    UINT32 hash;
    EFI_HII_HANDLE handle;
    STRING_REF token;
    // The lookup that last asked for it: the slot given up for a new text is the one asked for
    // longest ago, so that the texts of the pages in use stay while a flood of others passes.
    UINT32 lastUse;
};

// A fixed table rather than pool memory: the strings outlive every run of the browser (the
// database keeps them for the life of the driver), so their tokens are worth keeping as long, and
// a fixed table needs no release and cannot grow. Each text may sit in one of PROBE_SLOTS slots
// from its hash on; when all of them hold other texts one is given up, which costs that text a
// new string the next time it is asked for and nothing else. Slots are never emptied one by one,
// so the first free slot ends a search.
constexpr UINTN INTERNED_SLOTS = 1024;
constexpr UINTN PROBE_SLOTS = 8;
static_assert((INTERNED_SLOTS & (INTERNED_SLOTS - 1)) == 0);

InternedString InternedStrings[INTERNED_SLOTS];
UINT32 LookupClock;

// FNV-1a over the handle and the text's code units.
UINT32 HashOf(EFI_HII_HANDLE handle, const CHAR16* text) {
    constexpr UINT32 OFFSET_BASIS = 2166136261u;
    constexpr UINT32 PRIME = 16777619u;
    UINT32 hash = (OFFSET_BASIS ^ handle) * PRIME;
    for (const CHAR16* at = text; *at != 0; at++) {
        hash = (hash ^ *at) * PRIME;
    }
    return hash;
}

// The package is asked every time, because a remembered token can go stale without the driver
// being told: the package removed, registered again under the same handle, or its strings reset
// by its owner.
bool StillHolds(const InternedString& entry, const CHAR16* text) {
    CHAR16* stored = GetHiiString(entry.handle, entry.token, nullptr);
    bool same = stored != nullptr && StrCompare(stored, text) == 0;
    FreeAndClear(&stored);
    return same;
}

// The slot that holds the text's token, or else in *slot the one a new token of it goes to: the
// first free slot, else one whose text the package no longer holds, else the one asked for
// longest ago.
InternedString* FindInterned(EFI_HII_HANDLE handle, const CHAR16* text, UINT32 hash,
                             InternedString** slot) {
    InternedString* stale = nullptr;
    InternedString* oldest = nullptr;
    for (UINTN i = 0; i < PROBE_SLOTS; i++) {
        InternedString* entry = &InternedStrings[(hash + i) & (INTERNED_SLOTS - 1)];
        if (entry->token == 0) {
            *slot = entry;
            return nullptr;
        }
        if (oldest == nullptr || LookupClock - entry->lastUse > LookupClock - oldest->lastUse) {
            oldest = entry;
        }
        if (entry->handle != handle || entry->hash != hash) {
            continue;
        }
        if (StillHolds(*entry, text)) {
            return entry;
        }
        stale = stale == nullptr ? entry : stale;
    }
    *slot = stale != nullptr ? stale : oldest;
    return nullptr;
}

} // namespace

STRING_REF InternHiiString(EFI_HII_HANDLE handle, const CHAR16* text) {
    if (text == nullptr) {
        return INVALID_STRING_TOKEN;
    }
    UINT32 hash = HashOf(handle, text);
    LookupClock++;
    InternedString* slot = nullptr;
    InternedString* found = FindInterned(handle, text, hash, &slot);
    if (found != nullptr) {
        found->lastUse = LookupClock;
        return found->token;
    }
    STRING_REF token = AddHiiString(handle, text);
    if (token != INVALID_STRING_TOKEN && token != 0) {
        *slot = {hash, handle, token, LookupClock};
    }
    return token;
}

// Runs where no boot services may be bound yet, so the slots are cleared by hand.
void ForgetInternedStrings() {
    for (InternedString& entry : InternedStrings) {
        entry = {};
    }
    LookupClock = 0;
}
