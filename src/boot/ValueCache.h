// The value caches: one entry per record of the variable table, holding that variable's bytes in
// memory. Questions are read and changed here by variable number, byte offset and width; the
// browser's save, discard and load-defaults actions move whole entries to and from the store.
//
// The language (number 1), the boot order (7) and the legacy device order (8) have a
// browser-side form that differs from the stored one; the question routines convert.
#pragma once

#include "efi/Status.h"

struct ValueCacheEntry {
    // Owned by the entry; null when the entry holds nothing.
    UINT8* data;
    // 0 whenever data is null.
    UINT64 size;
};
static_assert(sizeof(ValueCacheEntry) == 16);

// The values the user edits, and the defaults; null until built. A cache is an array of
// ValueCacheEntry indexed by variable number. It also knows its own length (ValueCacheCount),
// so it is released only through ReleaseValueCache.
extern ValueCacheEntry* CurrentValues;
extern ValueCacheEntry* DefaultValues;

constexpr UINTN CACHE_ACCESS_READ = 0;
constexpr UINTN CACHE_ACCESS_WRITE = 1;

// Replaces *cache by a new one read from the store, one entry per record of the current
// variable table. A variable the store lacks takes its own copy of the fallback's entry. In the
// boot order each inactive option reads as an empty slot, in the legacy order each disabled
// device. EFI_NOT_FOUND without a variable table (or with an empty one): nothing is built.
EFI_STATUS BuildValueCache(ValueCacheEntry** cache, const ValueCacheEntry* fallback);

// Frees every entry's data and the array, and clears the pointer.
void ReleaseValueCache(ValueCacheEntry** cache);

// The number of entries the cache was built with; 0 for a null cache.
UINTN ValueCacheCount(const ValueCacheEntry* cache);

// Replaces the CurrentValues entry by what the store holds now.
void ReloadCachedVariable(UINTN number);

// A new zero-filled copy of the first *size bytes of the CurrentValues entry (all of it when
// *size is 0 or larger); *size is set to what was copied. Null for a number out of range.
UINT8* CopyCachedVariable(UINTN number, UINTN* size);

// Reads or writes `width` bytes at `offset` of a cache entry. A write grows the entry as
// needed; a read past the value's end gives zero bytes there.
EFI_STATUS AccessCachedValue(UINTN direction, ValueCacheEntry* cache, UINTN number, UINTN offset,
                             UINTN width, void* buffer);

// Reads a question's value in its browser-side form: from CurrentValues (DefaultValues while
// CurrentValues is not built), or from DefaultValues.
EFI_STATUS GetQuestionValue(UINTN number, UINTN offset, UINTN width, void* buffer);
EFI_STATUS GetDefaultQuestionValue(UINTN number, UINTN offset, UINTN width, void* buffer);

// Stores a question's browser-side value into CurrentValues in its stored form. A language
// change also reaches the store at once and asks the application to rebuild the page.
EFI_STATUS SetQuestionValue(UINTN number, UINTN offset, UINTN width, const void* value);
